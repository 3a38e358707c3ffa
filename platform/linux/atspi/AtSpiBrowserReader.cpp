#include "platform/linux/atspi/AtSpiBrowserReader.h"
#include "platform/linux/session/QtDBusSetup.h"

#include "platform/linux/atspi/BrowserAddress.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace pw::platform {

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kCollection = QStringLiteral("org.a11y.atspi.Collection");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kDocument = QStringLiteral("org.a11y.atspi.Document");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Every call to a browser waits at most this long: a stopped browser costs one time-out per
// read of its own, never the others' answers.
constexpr int kCallTimeoutMs = 200;
// The session bus and the accessibility bus answer quickly, but the first call may start the
// bus launcher.
constexpr int kBusTimeoutMs = 3000;
// After a failed connection the next attempt waits this long (requests come once a second).
constexpr qint64 kReconnectAfterMs = 5000;

// AT-SPI state and role numbers (AtspiStateType, AtspiRole).
constexpr int kStateEditable = 7;
constexpr int kStateShowing = 25;
constexpr int kStateReadOnly = 43;
constexpr int kRolePageTab = 37;
constexpr int kRolePageTabList = 38;
constexpr int kRolePanel = 39;
constexpr int kRoleDocumentWeb = 95;
// Collection match types and sort order.
constexpr int kMatchAll = 1;
constexpr int kMatchAny = 2;
constexpr quint32 kSortCanonical = 1;
// A page can build look-alikes of a browser's own parts (a tab strip with one tab): so many
// candidates are looked at, in the order a search gives, before the part counts as not found.
constexpr int kMaxCandidates = 8;
constexpr int kMaxPages = 100000;

bool HasState(const QList<uint>& words, int bit) {
    const auto word = bit / 32;
    return word < words.size() && (words[word] & (1u << (bit % 32))) != 0;
}

// A bit set of AT-SPI numbers (roles, states) as Collection rules take them.
QList<int> BitSet(std::initializer_list<int> bits) {
    QList<int> words;
    for (int bit : bits) {
        if (words.size() <= bit / 32) words.resize(bit / 32 + 1, 0);
        words[bit / 32] |= int(1u << (bit % 32));
    }
    return words;
}

// The rule of Collection.GetMatches, signature (aiia{ss}iaiiasib): an object matches when it
// has all the states, any of the attributes and any of the roles (none given: all match).
// Attributes match "any": some bridges compare an "all" attribute rule with itself and so
// match everything.
QDBusArgument MatchRule(const QList<QPair<QString, QString>>& attributes, std::initializer_list<int> roles,
                        std::initializer_list<int> states = {}) {
    QDBusArgument rule;
    rule.beginStructure();
    rule << BitSet(states) << kMatchAll;
    rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const auto& [key, value] : attributes) {
        rule.beginMapEntry();
        rule << key << value;
        rule.endMapEntry();
    }
    rule.endMap();
    rule << (attributes.isEmpty() ? kMatchAll : kMatchAny);
    rule << BitSet(roles) << (roles.size() == 0 ? kMatchAll : kMatchAny);
    rule << QStringList() << kMatchAll << false;
    rule.endStructure();
    return rule;
}

// Chromium's views carry their class and no tag; Firefox's own parts their XUL tag and id. A
// page's elements always carry their HTML tag, and an ARIA role shows in "xml-roles": so a
// page cannot pass its look-alike of the tab strip for the browser's.
bool OwnTabList(const QMap<QString, QString>& a) {
    if (a.contains(QStringLiteral("xml-roles"))) return false;
    if (a.value(QStringLiteral("class")) == QStringLiteral("TabContainerImpl"))
        return !a.contains(QStringLiteral("tag"));
    return a.value(QStringLiteral("tag")) == QStringLiteral("tabs") &&
           a.value(QStringLiteral("id")) == QStringLiteral("tabbrowser-tabs");
}

// A window titled after its page: "Page - Chromium", "Page — Mozilla Firefox". Blanks are
// compared loosely, as browsers tidy a page's title for the window.
bool TitledAfter(const std::string& windowTitle, const std::string& pageTitle) {
    const auto tidy = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (blank && (out.empty() || out.back() == ' ')) continue;
            out += blank ? ' ' : c;
        }
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    const std::string page = tidy(pageTitle);
    return !page.empty() && tidy(windowTitle).starts_with(page);
}

// "host/path" of "scheme://host/path", as Chromium titles a page that has no title.
std::string WithoutScheme(const std::string& url) {
    const auto at = url.find("://");
    return at == std::string::npos ? std::string() : url.substr(at + 3);
}

// Firefox keeps one panel per tab that has been shown.
bool OwnTabPanels(const QMap<QString, QString>& a) {
    return !a.contains(QStringLiteral("xml-roles")) && a.value(QStringLiteral("tag")) == QStringLiteral("tabpanels") &&
           a.value(QStringLiteral("id")) == QStringLiteral("tabbrowser-tabpanels");
}

QList<QPair<QString, QString>> ReadObjectRefs(const QVariant& v) {
    QList<QPair<QString, QString>> refs;
    const auto arg = v.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType) return refs;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString name;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> name >> path;
        arg.endStructure();
        refs.append({name, path.path()});
    }
    arg.endArray();
    return refs;
}

QMap<QString, QString> ReadStringMap(const QVariant& v) {
    QMap<QString, QString> map;
    const auto arg = v.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::MapType) return map;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString key, value;
        arg.beginMapEntry();
        arg >> key >> value;
        arg.endMapEntry();
        map.insert(key, value);
    }
    arg.endMap();
    return map;
}

QList<uint> ReadUintList(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QList<uint>>(v.value<QDBusArgument>());
    return v.value<QList<uint>>();
}

std::optional<TRect> ReadExtents(const QVariant& v) {
    const auto arg = v.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::StructureType) return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    if (w <= 0 || h <= 0) return std::nullopt;
    const auto clamp = [](qint64 n) { return std::int32_t(std::clamp<qint64>(n, INT32_MIN, INT32_MAX)); };
    return TRect{x, y, clamp(qint64(x) + w), clamp(qint64(y) + h)};
}

bool IsReply(const QDBusMessage& m) {
    return m.type() == QDBusMessage::ReplyMessage;
}

bool ObjectGone(const QDBusMessage& m) {
    const QString e = m.errorName();
    return e == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") ||
           e == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
}

} // namespace

// What the reader knows of one frame between reads: where its parts are.
struct CachedFrame {
    bool classified = false;    // GetAttributes was called (and the frame kept or skipped)
    bool browserWindow = false; // a browser window, not one of Chromium's hidden helpers
    bool gecko = false;         // Firefox: its tabs keep panels of their own
    QString fieldPath;          // the address field, "" until found
    QString documentPlacePath;  // where the document of the page shown was last found
    QString tabListPath;        // the window's own tab strip, "" until found
    QString panelsPath;         // Firefox's tab panels, "" until found
};

struct CachedApp {
    ProcessId pid = 0;
    bool pidKnown = false;
    std::map<QString, CachedFrame> frames; // by object path
};

// One read of one process: collects the answers of its calls and publishes when the last
// one has come back (or timed out).
struct ProcessRead {
    ProcessId pid = 0;
    int outstanding = 0;
    struct Slot {
        QString app, path;
        TBrowserFrame frame;
        std::string documentUrl;  // the shown document's address, "" when not read
        std::string documentTitle;
        bool placeholder = false; // ...an empty first document ("about:blank" and nothing in it)
        bool searchedDocument = false;
        int tabs = 0, panels = 0;
    };
    std::vector<Slot> items;
    bool failed = false; // the frame list itself did not come: keep the previous answer
};

// The answers, read by the caller's thread and written by the reader's.
struct SharedAnswers {
    int eventFd = -1;
    mutable std::mutex mutex;
    std::map<ProcessId, std::vector<TBrowserFrame>> answers;
    std::set<ProcessId> inaccessible;

    void signal() {
        const std::uint64_t one = 1;
        if (eventFd >= 0) [[maybe_unused]]
            auto n = ::write(eventFd, &one, sizeof one);
    }
};

// Lives on the reader's thread; every member is touched only there.
class AtSpiWorker {
  public:
    AtSpiWorker(SharedAnswers& shared, QString connectionPrefix)
        : shared_(shared), prefix_(std::move(connectionPrefix)), context_(new QObject) {}
    ~AtSpiWorker() {
        delete context_; // drops pending calls with their watchers
        if (sessionUp_) QDBusConnection::disconnectFromBus(sessionName());
        if (a11yUp_) QDBusConnection::disconnectFromBus(a11yName());
    }

    bool enableAccessibility();
    void request(const std::vector<ProcessId>& pids);

  private:
    QString sessionName() const { return prefix_ + QStringLiteral("-session"); }
    QString a11yName() const { return prefix_ + QStringLiteral("-a11y"); }
    bool connectSession();
    void connectA11y();
    void readRegistry();
    void resolvePids(const QList<QPair<QString, QString>>& apps);
    void startReads();
    void readProcess(ProcessId pid, const QStringList& apps);
    using ReadPtr = std::shared_ptr<ProcessRead>;
    using Step = void (AtSpiWorker::*)(const ReadPtr&, std::size_t);
    using Accept = bool (*)(const QMap<QString, QString>&);
    void readFrame(const ReadPtr& read, std::size_t slot);
    void readParts(const ReadPtr& read, std::size_t slot);
    void readExtents(const ReadPtr& read, std::size_t slot);
    void readField(const ReadPtr& read, std::size_t slot);
    void readDocument(const ReadPtr& read, std::size_t slot);
    void readDocumentAddress(const ReadPtr& read, std::size_t slot, const QString& document);
    void readTabs(const ReadPtr& read, std::size_t slot);
    void readPanels(const ReadPtr& read, std::size_t slot);
    // Searches the frame once for an object and keeps its path in the frame's cache; then `next`.
    void search(const ReadPtr& read, std::size_t slot, const QDBusArgument& rule, QString CachedFrame::*path,
                Step next);
    // The same for a part of the browser's own that a page could imitate: the first of the
    // candidates whose attributes `accept` takes.
    void searchOwn(const ReadPtr& read, std::size_t slot, const QDBusArgument& rule, Accept accept,
                   QString CachedFrame::*path, Step next);
    void checkCandidate(const ReadPtr& read, std::size_t slot, QStringList candidates, Accept accept,
                        QString CachedFrame::*path, Step next);
    void done(const std::shared_ptr<ProcessRead>& read);
    void publish(const ProcessRead& read);

    using Callback = std::function<void(const QDBusMessage&)>;
    void call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& iface,
              const QString& method, const QVariantList& args, int timeoutMs, Callback onAnswer);
    // A call of a process read: counted, so the read knows when all have answered.
    void readCall(const std::shared_ptr<ProcessRead>& read, const QString& app, const QString& path,
                  const QString& iface, const QString& method, const QVariantList& args, Callback onAnswer);
    CachedFrame* cached(const QString& app, const QString& path);

    SharedAnswers& shared_;
    QString prefix_;
    QObject* context_;
    bool sessionUp_ = false;
    bool a11yUp_ = false;
    bool connecting_ = false;
    bool registryInFlight_ = false;
    QElapsedTimer lastAttempt_;
    std::set<ProcessId> wanted_;        // requested since the last registry read
    std::map<QString, CachedApp> apps_; // by bus name
    std::set<ProcessId> inFlight_;
    std::set<QString> pidLookups_; // bus names whose pid is being asked
    QList<QPair<QString, QString>> registryApps_;
};

struct AtSpiBrowserReader::Impl : SharedAnswers {
    QThread* thread = nullptr;
    AtSpiWorker* worker = nullptr;
    QObject* receiver = nullptr; // lives on the reader's thread: the target of posted work

    template <class F> void post(F&& f) {
        if (receiver) QMetaObject::invokeMethod(receiver, std::forward<F>(f), Qt::QueuedConnection);
    }
};

void AtSpiWorker::call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& iface,
                       const QString& method, const QVariantList& args, int timeoutMs, Callback onAnswer) {
    auto msg = QDBusMessage::createMethodCall(service, path, iface, method);
    msg.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, timeoutMs), context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_,
                     [watcher, onAnswer = std::move(onAnswer)](QDBusPendingCallWatcher*) {
                         watcher->deleteLater();
                         onAnswer(watcher->reply());
                     });
}

void AtSpiWorker::readCall(const std::shared_ptr<ProcessRead>& read, const QString& app, const QString& path,
                           const QString& iface, const QString& method, const QVariantList& args, Callback onAnswer) {
    ++read->outstanding;
    call(QDBusConnection(a11yName()), app, path, iface, method, args, kCallTimeoutMs,
         [this, read, onAnswer = std::move(onAnswer)](const QDBusMessage& m) {
             onAnswer(m);
             if (--read->outstanding == 0) done(read);
         });
}

CachedFrame* AtSpiWorker::cached(const QString& app, const QString& path) {
    auto a = apps_.find(app);
    if (a == apps_.end()) return nullptr;
    auto f = a->second.frames.find(path);
    return f == a->second.frames.end() ? nullptr : &f->second;
}

bool AtSpiWorker::connectSession() {
    if (sessionUp_ && QDBusConnection(sessionName()).isConnected()) return true;
    if (sessionUp_) QDBusConnection::disconnectFromBus(sessionName());
    sessionUp_ = false;
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return false;
    sessionUp_ = true; // named connections stay registered even when they failed
    return QDBusConnection::connectToBus(address, sessionName()).isConnected();
}

bool AtSpiWorker::enableAccessibility() {
    if (!connectSession()) return false;
    auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                              kProperties, QStringLiteral("Set"));
    msg.setArguments(
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
    return IsReply(QDBusConnection(sessionName()).call(msg, QDBus::Block, kBusTimeoutMs));
}

void AtSpiWorker::connectA11y() {
    if (connecting_) return;
    if (lastAttempt_.isValid() && lastAttempt_.elapsed() < kReconnectAfterMs) return;
    lastAttempt_.start();
    if (!connectSession()) return;
    connecting_ = true;
    call(QDBusConnection(sessionName()), QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
         QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {}, kBusTimeoutMs,
         [this](const QDBusMessage& m) {
             connecting_ = false;
             if (!IsReply(m) || m.arguments().isEmpty()) return;
             const QString address = m.arguments().at(0).toString();
             if (address.isEmpty()) return;
             if (a11yUp_) QDBusConnection::disconnectFromBus(a11yName());
             apps_.clear();
             a11yUp_ = true;
             if (QDBusConnection::connectToBus(address, a11yName()).isConnected()) readRegistry();
         });
}

void AtSpiWorker::request(const std::vector<ProcessId>& pids) {
    wanted_.insert(pids.begin(), pids.end());
    if (!a11yUp_ || !QDBusConnection(a11yName()).isConnected()) {
        connectA11y();
        return;
    }
    readRegistry();
}

void AtSpiWorker::readRegistry() {
    if (registryInFlight_ || wanted_.empty()) return;
    registryInFlight_ = true;
    call(QDBusConnection(a11yName()), kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"), {},
         kBusTimeoutMs, [this](const QDBusMessage& m) {
             registryInFlight_ = false;
             if (!IsReply(m) || m.arguments().isEmpty()) return;
             resolvePids(ReadObjectRefs(m.arguments().at(0)));
         });
}

void AtSpiWorker::resolvePids(const QList<QPair<QString, QString>>& apps) {
    registryApps_ = apps;
    std::set<QString> present;
    for (const auto& [name, path] : apps)
        present.insert(name);
    for (auto it = apps_.begin(); it != apps_.end();)
        it = present.count(it->first) ? std::next(it) : apps_.erase(it);
    for (const auto& name : present) {
        auto& app = apps_[name];
        if (app.pidKnown || pidLookups_.count(name)) continue;
        pidLookups_.insert(name);
        call(QDBusConnection(a11yName()), QStringLiteral("org.freedesktop.DBus"),
             QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
             QStringLiteral("GetConnectionUnixProcessID"), {name}, kBusTimeoutMs, [this, name](const QDBusMessage& m) {
                 pidLookups_.erase(name);
                 auto it = apps_.find(name);
                 if (it != apps_.end() && IsReply(m) && !m.arguments().isEmpty()) {
                     it->second.pid = m.arguments().at(0).toUInt();
                     it->second.pidKnown = true;
                 }
                 if (pidLookups_.empty()) startReads();
             });
    }
    if (pidLookups_.empty()) startReads();
}

void AtSpiWorker::startReads() {
    std::map<ProcessId, QStringList> appsOf;
    for (const auto& [name, path] : registryApps_) {
        auto it = apps_.find(name);
        if (it != apps_.end() && it->second.pidKnown) appsOf[it->second.pid].append(name);
    }
    const auto wanted = std::move(wanted_);
    wanted_.clear();
    bool changed = false;
    {
        std::lock_guard lock(shared_.mutex);
        for (ProcessId pid : wanted) {
            if (appsOf.count(pid)) {
                changed |= shared_.inaccessible.erase(pid) > 0;
            } else {
                // Gone from the bus (a browser that quit): its old frames are no answer any more.
                changed |= shared_.inaccessible.insert(pid).second;
                changed |= shared_.answers.erase(pid) > 0;
            }
        }
    }
    if (changed) shared_.signal();
    for (ProcessId pid : wanted) {
        auto it = appsOf.find(pid);
        if (it != appsOf.end() && !inFlight_.count(pid)) readProcess(pid, it->second);
    }
}

void AtSpiWorker::readProcess(ProcessId pid, const QStringList& apps) {
    inFlight_.insert(pid);
    auto read = std::make_shared<ProcessRead>();
    read->pid = pid;
    // The frame lists of all the process's applications (normally one) come first; each
    // answer then starts the reads of its frames.
    ++read->outstanding;
    auto lists = std::make_shared<std::map<QString, QStringList>>();
    auto pending = std::make_shared<int>(int(apps.size()));
    for (const QString& app : apps) {
        readCall(read, app, kRootPath, kAccessible, QStringLiteral("GetChildren"), {},
                 [this, read, app, apps, lists, pending](const QDBusMessage& m) {
                     if (!IsReply(m) || m.arguments().isEmpty())
                         read->failed = true;
                     else
                         for (const auto& [name, path] : ReadObjectRefs(m.arguments().at(0)))
                             (*lists)[app].append(path);
                     if (--*pending > 0 || read->failed) return;
                     for (const QString& a : apps) {
                         auto& frames = apps_[a].frames;
                         const QStringList& paths = (*lists)[a];
                         for (auto it = frames.begin(); it != frames.end();)
                             it = paths.contains(it->first) ? std::next(it) : frames.erase(it);
                         for (const QString& p : paths) {
                             frames[p];
                             ProcessRead::Slot slot;
                             slot.app = a;
                             slot.path = p;
                             read->items.push_back(std::move(slot));
                         }
                     }
                     for (std::size_t i = 0; i < read->items.size(); ++i)
                         readFrame(read, i);
                 });
    }
    if (--read->outstanding == 0) done(read);
}

void AtSpiWorker::readFrame(const ReadPtr& read, std::size_t slot) {
    const auto& s = read->items[slot];
    CachedFrame* frame = cached(s.app, s.path);
    if (!frame) return;
    readCall(read, s.app, s.path, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")},
             [read, slot](const QDBusMessage& m) {
                 if (IsReply(m) && !m.arguments().isEmpty())
                     read->items[slot].frame.title =
                         m.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
             });
    if (frame->classified) {
        if (frame->browserWindow) readParts(read, slot);
        return;
    }
    // Chromium keeps a new window's parts out of searches until someone has asked the window
    // for its attributes; its class also tells browser windows from hidden helpers.
    readCall(read, s.app, s.path, kAccessible, QStringLiteral("GetAttributes"), {},
             [this, read, slot](const QDBusMessage& m) {
                 const auto& s = read->items[slot];
                 CachedFrame* frame = cached(s.app, s.path);
                 if (!frame || !IsReply(m) || m.arguments().isEmpty()) return;
                 const auto attributes = ReadStringMap(m.arguments().at(0));
                 const QString cls = attributes.value(QStringLiteral("class"));
                 frame->classified = true;
                 frame->browserWindow = cls.isEmpty() || cls == QStringLiteral("BrowserRootView");
                 frame->gecko = attributes.contains(QStringLiteral("tag"));
                 if (frame->browserWindow) readParts(read, slot);
             });
}

void AtSpiWorker::readParts(const ReadPtr& read, std::size_t slot) {
    readExtents(read, slot);
    readField(read, slot);
    readDocument(read, slot);
    readTabs(read, slot);
    const auto& s = read->items[slot];
    if (CachedFrame* frame = cached(s.app, s.path); frame && frame->gecko) readPanels(read, slot);
}

void AtSpiWorker::readExtents(const ReadPtr& read, std::size_t slot) {
    const auto& s = read->items[slot];
    readCall(read, s.app, s.path, kComponent, QStringLiteral("GetExtents"), {quint32(0)},
             [read, slot](const QDBusMessage& m) {
                 if (IsReply(m) && !m.arguments().isEmpty())
                     read->items[slot].frame.extents = ReadExtents(m.arguments().at(0));
             });
}

void AtSpiWorker::search(const ReadPtr& read, std::size_t slot, const QDBusArgument& rule, QString CachedFrame::*path,
                         Step next) {
    const auto& s = read->items[slot];
    readCall(read, s.app, s.path, kCollection, QStringLiteral("GetMatches"),
             {QVariant::fromValue(rule), kSortCanonical, 1, true},
             [this, read, slot, path, next](const QDBusMessage& m) {
                 const auto& s = read->items[slot];
                 CachedFrame* frame = cached(s.app, s.path);
                 if (!frame || !IsReply(m) || m.arguments().isEmpty()) return;
                 const auto found = ReadObjectRefs(m.arguments().at(0));
                 if (found.isEmpty()) return; // a window or page still being built: searched again next time
                 frame->*path = found.first().second;
                 (this->*next)(read, slot);
             });
}

void AtSpiWorker::searchOwn(const ReadPtr& read, std::size_t slot, const QDBusArgument& rule, Accept accept,
                            QString CachedFrame::*path, Step next) {
    const auto& s = read->items[slot];
    readCall(read, s.app, s.path, kCollection, QStringLiteral("GetMatches"),
             {QVariant::fromValue(rule), kSortCanonical, kMaxCandidates, true},
             [this, read, slot, accept, path, next](const QDBusMessage& m) {
                 if (!IsReply(m) || m.arguments().isEmpty()) return;
                 QStringList candidates;
                 for (const auto& [name, found] : ReadObjectRefs(m.arguments().at(0)))
                     candidates.append(found);
                 checkCandidate(read, slot, candidates, accept, path, next);
             });
}

void AtSpiWorker::checkCandidate(const ReadPtr& read, std::size_t slot, QStringList candidates, Accept accept,
                                 QString CachedFrame::*path, Step next) {
    if (candidates.isEmpty()) return; // not there (yet), or only look-alikes: searched again next time
    const QString candidate = candidates.takeFirst();
    const auto& s = read->items[slot];
    readCall(read, s.app, candidate, kAccessible, QStringLiteral("GetAttributes"), {},
             [this, read, slot, candidate, candidates, accept, path, next](const QDBusMessage& m) {
                 const auto& s = read->items[slot];
                 CachedFrame* frame = cached(s.app, s.path);
                 if (!frame || !IsReply(m) || m.arguments().isEmpty()) return;
                 if (!accept(ReadStringMap(m.arguments().at(0)))) {
                     checkCandidate(read, slot, candidates, accept, path, next);
                     return;
                 }
                 frame->*path = candidate;
                 (this->*next)(read, slot);
             });
}

void AtSpiWorker::readField(const ReadPtr& read, std::size_t slot) {
    const auto& s = read->items[slot];
    CachedFrame* frame = cached(s.app, s.path);
    if (!frame) return;
    if (frame->fieldPath.isEmpty()) {
        // Chromium's field and Firefox's field in one search.
        const auto rule = MatchRule({{QStringLiteral("class"), QStringLiteral("OmniboxViewViews")},
                                     {QStringLiteral("id"), QStringLiteral("urlbar-input")}},
                                    {});
        search(read, slot, rule, &CachedFrame::fieldPath, &AtSpiWorker::readField);
        return;
    }
    // Only its state: what the user types into it is no address of a page.
    readCall(read, s.app, frame->fieldPath, kAccessible, QStringLiteral("GetState"), {},
             [this, read, slot](const QDBusMessage& m) {
                 auto& s = read->items[slot];
                 if (!IsReply(m) || m.arguments().isEmpty()) {
                     if (CachedFrame* frame = cached(s.app, s.path); frame && ObjectGone(m)) frame->fieldPath.clear();
                     return;
                 }
                 const auto words = ReadUintList(m.arguments().at(0));
                 s.frame.fieldRead = true;
                 s.frame.addressReadOnly = !HasState(words, kStateEditable) || HasState(words, kStateReadOnly);
             });
}

void AtSpiWorker::readDocument(const ReadPtr& read, std::size_t slot) {
    auto& s = read->items[slot];
    CachedFrame* frame = cached(s.app, s.path);
    if (!frame) return;
    // The document shown is looked up every time: a browser may go on answering for the
    // document of a tab no longer shown as if it were (Chromium does). First where the last one
    // was (Chromium shows every tab's page in the same place, Firefox each in its own), then in
    // the whole window: Firefox keeps every tab's document, showing only the selected one's;
    // a page's own frames come after it.
    const auto rule = MatchRule({}, {kRoleDocumentWeb}, {kStateShowing});
    const bool inPlace = !frame->documentPlacePath.isEmpty() && !s.searchedDocument;
    if (!inPlace && std::exchange(s.searchedDocument, true)) return;
    const QString root = inPlace ? frame->documentPlacePath : s.path;
    s.searchedDocument = true;
    readCall(read, s.app, root, kCollection, QStringLiteral("GetMatches"),
             {QVariant::fromValue(rule), kSortCanonical, 1, true},
             [this, read, slot, inPlace](const QDBusMessage& m) {
                 auto& s = read->items[slot];
                 CachedFrame* frame = cached(s.app, s.path);
                 if (!frame) return;
                 const auto found = IsReply(m) && !m.arguments().isEmpty() ? ReadObjectRefs(m.arguments().at(0))
                                                                            : QList<QPair<QString, QString>>();
                 if (found.isEmpty()) {
                     if (!inPlace) return; // a window or page still being built: searched again next time
                     frame->documentPlacePath.clear();
                     s.searchedDocument = false;
                     readDocument(read, slot);
                     return;
                 }
                 const QString document = found.first().second;
                 readDocumentAddress(read, slot, document);
                 if (inPlace) return;
                 readCall(read, s.app, document, kProperties, QStringLiteral("Get"),
                          {kAccessible, QStringLiteral("Parent")}, [this, read, slot](const QDBusMessage& m) {
                              const auto& s = read->items[slot];
                              CachedFrame* frame = cached(s.app, s.path);
                              if (!frame || !IsReply(m) || m.arguments().isEmpty()) return;
                              const auto parent = m.arguments().at(0).value<QDBusVariant>().variant();
                              QString name;
                              QDBusObjectPath path;
                              const auto arg = parent.value<QDBusArgument>();
                              if (arg.currentType() != QDBusArgument::StructureType) return;
                              arg.beginStructure();
                              arg >> name >> path;
                              arg.endStructure();
                              frame->documentPlacePath = path.path();
                          });
             });
}

void AtSpiWorker::readDocumentAddress(const ReadPtr& read, std::size_t slot, const QString& document) {
    const auto& s = read->items[slot];
    readCall(read, s.app, document, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")},
             [read, slot](const QDBusMessage& m) {
                 if (IsReply(m) && !m.arguments().isEmpty())
                     read->items[slot].documentTitle =
                         m.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
             });
    readCall(read, s.app, document, kDocument, QStringLiteral("GetAttributes"), {},
             [this, read, slot, document](const QDBusMessage& m) {
                 auto& s = read->items[slot];
                 CachedFrame* frame = cached(s.app, s.path);
                 if (!frame || !IsReply(m) || m.arguments().isEmpty()) return;
                 const auto attributes = ReadStringMap(m.arguments().at(0));
                 QString url = attributes.value(QStringLiteral("DocURL"));
                 if (url.isEmpty()) url = attributes.value(QStringLiteral("URI"));
                 if (url.isEmpty()) return; // a document being built has no address yet
                 s.documentUrl = url.toStdString();
                 if (!IsPlaceholderAddress(s.documentUrl)) return;
                 // A new window's first document says nothing of the page on its way; a page
                 // written into it by its opener is a page.
                 s.placeholder = true;
                 readCall(read, s.app, document, kProperties, QStringLiteral("Get"),
                          {kAccessible, QStringLiteral("ChildCount")}, [read, slot](const QDBusMessage& m) {
                              if (IsReply(m) && !m.arguments().isEmpty() &&
                                  m.arguments().at(0).value<QDBusVariant>().variant().toInt() != 0)
                                  read->items[slot].placeholder = false;
                          });
             });
}

void AtSpiWorker::readTabs(const ReadPtr& read, std::size_t slot) {
    const auto& s = read->items[slot];
    CachedFrame* frame = cached(s.app, s.path);
    if (!frame) return;
    if (frame->tabListPath.isEmpty()) {
        const auto rule = MatchRule({{QStringLiteral("class"), QStringLiteral("TabContainerImpl")},
                                     {QStringLiteral("id"), QStringLiteral("tabbrowser-tabs")}},
                                    {kRolePageTabList});
        searchOwn(read, slot, rule, OwnTabList, &CachedFrame::tabListPath, &AtSpiWorker::readTabs);
        return;
    }
    readCall(read, s.app, frame->tabListPath, kCollection, QStringLiteral("GetMatches"),
             {QVariant::fromValue(MatchRule({}, {kRolePageTab})), kSortCanonical, kMaxPages, true},
             [this, read, slot](const QDBusMessage& m) {
                 auto& s = read->items[slot];
                 if (!IsReply(m) || m.arguments().isEmpty()) {
                     if (CachedFrame* frame = cached(s.app, s.path); frame && ObjectGone(m)) frame->tabListPath.clear();
                     return;
                 }
                 s.tabs = int(ReadObjectRefs(m.arguments().at(0)).size());
             });
}

void AtSpiWorker::readPanels(const ReadPtr& read, std::size_t slot) {
    const auto& s = read->items[slot];
    CachedFrame* frame = cached(s.app, s.path);
    if (!frame) return;
    if (frame->panelsPath.isEmpty()) {
        const auto rule = MatchRule({{QStringLiteral("id"), QStringLiteral("tabbrowser-tabpanels")}}, {kRolePanel});
        searchOwn(read, slot, rule, OwnTabPanels, &CachedFrame::panelsPath, &AtSpiWorker::readPanels);
        return;
    }
    readCall(read, s.app, frame->panelsPath, kProperties, QStringLiteral("Get"),
             {kAccessible, QStringLiteral("ChildCount")}, [this, read, slot](const QDBusMessage& m) {
                 auto& s = read->items[slot];
                 if (!IsReply(m) || m.arguments().isEmpty()) {
                     if (CachedFrame* frame = cached(s.app, s.path); frame && ObjectGone(m)) frame->panelsPath.clear();
                     return;
                 }
                 s.panels = std::clamp(m.arguments().at(0).value<QDBusVariant>().variant().toInt(), 0, kMaxPages);
             });
}

void AtSpiWorker::done(const std::shared_ptr<ProcessRead>& read) {
    inFlight_.erase(read->pid);
    if (!read->failed) publish(*read);
    if (!wanted_.empty()) readRegistry();
}

void AtSpiWorker::publish(const ProcessRead& read) {
    std::vector<TBrowserFrame> frames;
    for (const auto& s : read.items) {
        CachedFrame* frame = cached(s.app, s.path);
        if (!frame || !frame->browserWindow) continue;
        TBrowserFrame f = s.frame;
        f.id = (s.app + s.path).toStdString();
        // The window's title and the document are read one after the other, and a tab switch or
        // a navigation comes between now and then; and a browser titles its window after the
        // new tab before the old tab's document stops showing. So the address counts only when
        // the window is titled after the document: its title, or for an untitled page its
        // address (Chromium). Else it is not known this time.
        const bool consistent = TitledAfter(f.title, s.documentTitle) ||
                                (s.documentTitle.empty() && TitledAfter(f.title, WithoutScheme(s.documentUrl)));
        if (!s.documentUrl.empty() && !s.placeholder && consistent) {
            f.addressKnown = true;
            f.address = s.documentUrl;
        }
        // A tab strip may leave tabs out (a folded group); Firefox keeps a panel per tab shown.
        f.pages = std::max(s.tabs, s.panels);
        // A pop-up (its address field read-only) is one page; Firefox's has no tab strip.
        if (f.pages == 0 && f.fieldRead && f.addressReadOnly) f.pages = 1;
        frames.push_back(std::move(f));
    }
    {
        std::lock_guard lock(shared_.mutex);
        shared_.answers[read.pid] = std::move(frames);
    }
    shared_.signal();
}

AtSpiBrowserReader::AtSpiBrowserReader() : d(std::make_unique<Impl>()) {
    EnsureQtApplicationObject();
    d->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    static std::atomic<int> serial{0};
    const QString prefix = QStringLiteral("pw-atspi-%1-%2").arg(::getpid()).arg(serial++);
    d->thread = new QThread;
    d->thread->setObjectName(QStringLiteral("AtSpiBrowserReader"));
    d->receiver = new QObject;
    d->receiver->moveToThread(d->thread);
    d->thread->start();
    Impl* impl = d.get();
    d->post([impl, prefix] { impl->worker = new AtSpiWorker(*impl, prefix); });
}

AtSpiBrowserReader::~AtSpiBrowserReader() {
    Impl* impl = d.get();
    QMetaObject::invokeMethod(
        d->receiver,
        [impl] {
            delete impl->worker;
            impl->worker = nullptr;
            impl->receiver->deleteLater(); // runs as the thread finishes
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    d->thread->wait();
    delete d->thread;
    if (d->eventFd >= 0) ::close(d->eventFd);
}

bool AtSpiBrowserReader::enableAccessibility() {
    bool enabled = false;
    QMetaObject::invokeMethod(
        d->receiver, [impl = d.get(), &enabled] { enabled = impl->worker && impl->worker->enableAccessibility(); },
        Qt::BlockingQueuedConnection);
    return enabled;
}

void AtSpiBrowserReader::request(const std::vector<ProcessId>& pids) {
    if (pids.empty()) return;
    d->post([impl = d.get(), pids] {
        if (impl->worker) impl->worker->request(pids);
    });
}

std::optional<std::vector<TBrowserFrame>> AtSpiBrowserReader::frames(ProcessId pid) const {
    std::lock_guard lock(d->mutex);
    auto it = d->answers.find(pid);
    if (it == d->answers.end()) return std::nullopt;
    return it->second;
}

bool AtSpiBrowserReader::isInaccessible(ProcessId pid) const {
    std::lock_guard lock(d->mutex);
    return d->inaccessible.count(pid) > 0;
}

int AtSpiBrowserReader::changeDescriptor() const {
    return d->eventFd;
}

bool AtSpiBrowserReader::takeAnswers() {
    std::uint64_t n = 0;
    return d->eventFd >= 0 && ::read(d->eventFd, &n, sizeof n) == sizeof n;
}

} // namespace pw::platform
