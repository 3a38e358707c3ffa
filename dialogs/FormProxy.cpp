/*
 * Edits the proxy type, address and login held in a TSettings object. The constructor builds and
 * connects the fields, then FormShow loads them and TypeRule locks those the chosen type does not
 * use. Execute calls Store only after OK, so Cancel leaves the settings as they were.
 */
#include "dialogs/FormProxy.h"

#include "core/Settings.h"
#include "dialogs/SettingsPage.h"
#include "ui/DialogParts.h"
#include "ui/QtText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// Read-only stops typing but leaves the text in place, so a locked field keeps its value and Store
// still writes it.
void SetWritable(QLineEdit* e, bool on) {
    e->setReadOnly(!on);
    SetEnabledPainted(e, on);
}

} // namespace

TfrmProxy::TfrmProxy(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
    setObjectName("frmProxy");
    // Not the settings dialog's own title: this one opens over it.
    setWindowTitle("Popwarden - [Proxy settings]");
    setFont(ProgramFont());

    auto* group = new QGroupBox("Proxy settings", this);
    cmbxProxyType = new QComboBox(group);
    cmbxProxyType->setObjectName("cmbxProxyType");
    cmbxProxyType->addItems({"(no proxy)", "SOCKS4", "SOCKS5"});
    edtHost = MakeEdit(group, "edtHost", kMaxHostLength);
    edtPort = MakeEdit(group, "edtPort", kMaxPortLength);
    // The pattern also matches an empty field, so the last digit can be deleted; the textChanged
    // handler below then puts "0" there.
    edtPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtPort));
    edtPort->setFixedWidth(60);
    edtUsername = MakeEdit(group, "edtUsername", kMaxUserLength);
    edtPassword = MakeEdit(group, "edtPassword", kMaxPassLength);
    edtPassword->setEchoMode(QLineEdit::Password);
    lblUsername = new QLabel("Username", group);
    lblPassword = new QLabel("Password", group);
    auto* auth = new QLabel("[ Authentication SOCKS 5 ]", group);
    QFont bold = auth->font();
    bold.setBold(true);
    auth->setFont(bold);
    QPalette grey = auth->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    auth->setPalette(grey);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Define your proxy server:", group), 0, 0, 1, 2);
    grid->addWidget(cmbxProxyType, 0, 2, 1, 2);
    grid->addWidget(new QLabel("[ Location (host) ", group), 1, 0, 1, 2);
    grid->addWidget(new QLabel("(port) ]", group), 1, 3);
    grid->addWidget(edtHost, 2, 0, 1, 2);
    grid->addWidget(new QLabel(":", group), 2, 2, Qt::AlignRight);
    grid->addWidget(edtPort, 2, 3);
    grid->addWidget(auth, 3, 0, 1, 4);
    grid->addWidget(lblUsername, 4, 0);
    grid->addWidget(edtUsername, 4, 1, 1, 3);
    grid->addWidget(lblPassword, 5, 0);
    grid->addWidget(edtPassword, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(group);
    lay->addLayout(buttons);
    // 206 is the least height; a larger hint, for instance from a bigger font, makes the dialog
    // taller so that no row is cut off.
    setFixedSize(361, std::max(206, sizeHint().height()));

    connect(cmbxProxyType, &QComboBox::currentIndexChanged, this, [this] { TypeRule(); });
    // Every change shows the number the field holds: "" becomes "0", leading zeros go.
    connect(edtPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing 8 after "0" gives "08", which is set to "8". That setText() fires the signal
        // again, but now number and text agree, so it ends after one extra round.
        const QString number = QString::number(DigitsValue(text).value_or(0));
        if (number != text) edtPort->setText(number);
    });
    // Comes last because it fills the fields created above and relies on the port handler being
    // connected.
    FormShow();
}

void TfrmProxy::FormShow() {
    const int type = settings_.ProxyType();
    // A stored type above 2 has no entry in the box, so nothing is selected: 5 gives index -1.
    cmbxProxyType->setCurrentIndex(type <= 2 ? type : -1);
    edtUsername->setText(ToQ(settings_.ProxyUser()));
    edtPassword->setText(ToQ(settings_.ProxyPass()));
    edtHost->setText(ToQ(settings_.ProxyHost()));
    // A port the field cannot hold is shown as the field's own fallback.
    const int port = settings_.ProxyPort();
    edtPort->setText(port >= 0 && port <= 9999 ? QString::number(port) : QString("0"));
    // Called outright because setCurrentIndex() signals only a change. The box already stands at 0
    // after its items are added, so a stored type 0 would otherwise leave the fields unlocked.
    TypeRule();
}

void TfrmProxy::TypeRule() {
    // Index 0, or -1 for no selection, locks all four fields; 1 (SOCKS4) opens host and port; 2
    // (SOCKS5) opens the login as well.
    const int type = cmbxProxyType->currentIndex();
    for (QLineEdit* e : {edtHost, edtPort})
        SetWritable(e, type == 1 || type == 2);
    for (QLineEdit* e : {edtUsername, edtPassword})
        SetWritable(e, type == 2);
    lblUsername->setEnabled(type == 2);
    lblPassword->setEnabled(type == 2);
}

void TfrmProxy::Store() {
    // Without the lower bound, an index of -1 would become 255 in the unsigned byte; with it, no
    // selection is stored as 0.
    settings_.SetProxyType(static_cast<std::uint8_t>(std::max(0, cmbxProxyType->currentIndex())));
    settings_.SetProxyHost(FromQ(edtHost->text()));
    settings_.SetProxyPort(DigitsValue(edtPort->text()).value_or(0));
    settings_.SetProxyUser(FromQ(edtUsername->text()));
    settings_.SetProxyPass(FromQ(edtPassword->text()));
}

bool TfrmProxy::Execute(QWidget* parent, TSettings& settings) {
    // exec() runs its own event loop, in which the parent may be destroyed and take this child
    // dialog with it. The QPointer then turns null, and the method returns false without touching
    // the dialog or storing anything.
    QPointer<TfrmProxy> d = new TfrmProxy(settings, parent);
    const int result = d->exec();
    if (!d) return false;
    const bool ok = result == QDialog::Accepted;
    // Store reads the fields, so it has to run before the dialog is deleted. The delete is needed
    // because the dialog would otherwise live on until its parent goes.
    if (ok) d->Store();
    delete d.data();
    return ok;
}

} // namespace pw::app
