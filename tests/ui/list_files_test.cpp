// The list files of the File menu: opening a list (merge or replace), saving it elsewhere, and
// the smart engine's point list.

#include "support/UiFixture.h"

#include "ui/FileDialogs.h"
#include "app/mainwindow/ListPages.h"
#include "core/BlexItems.h"
#include "core/SmartEngine.h"
#include "dialogs/FormMergeReplace.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <fstream>
#include <sstream>

using namespace pw;
using pw::app::FileDialogs;
using pw::test::OnNextModal;
using pw::test::UiFixture;

namespace {

// Drives the File menu's actions end to end and then compares the list in memory, its own file on
// disk and the exported or opened file. A test queues its answers first, a file name for the file
// dialog and a click for the merge question, and only then triggers the action, because the action
// runs its dialogs before it returns. Started gives a running main window with a known two-item
// caption blacklist that is already saved. The file helpers work in binary mode, so `\r\n` line
// ends are compared byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are written when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

enum class Answer { Merge, Replace, Cancel };

// Queues the answer for a dialog that opens later, so both arguments are captured by value and the
// flag behind the pointer must outlive the dialog. The preselection is read before Replace is
// checked, since that changes the selection.
void AnswerMergeOrReplace(Answer a, bool* mergePreselected = nullptr) {
    OnNextModal<app::TfrmMergeReplace>([a, mergePreselected](app::TfrmMergeReplace* d) {
        if (mergePreselected) *mergePreselected = d->findChild<QRadioButton*>("rdbtnMerge")->isChecked();
        if (a == Answer::Replace) d->findChild<QRadioButton*>("rdbtnReplace")->setChecked(true);
        d->findChild<QPushButton*>(a == Answer::Cancel ? "btnCancel" : "btnOK")->click();
    });
}

// A running program with a known caption blacklist. Its two items differ in every value, so a lost
// or mixed-up item shows.
struct Started {
    UiFixture f;
    app::TfrmPopwardenMain* w = nullptr;
    Started() {
        // Test mode goes on before the program starts. The records of file dialogs and message
        // boxes are cleared here too, so that later counts begin at zero.
        FileDialogs::setTestMode(true);
        FileDialogs::clearShown();
        w = &f.start();
        app::MessageBoxes::clearShown();
        TBLEXItems& list = capBlack();
        list.Clear();
        list.Add("one", 1, 38000, true, true);
        list.Add("two", 2, 38001, false, false);
        // Saving makes the file match the list, so a test can note its bytes and later tell
        // whether an action touched it.
        list.Save();
        // The items were changed in the list itself, so the view is filled again by hand.
        w->ListPages().FillListView(TListKind::CaptionBlacklist);
    }
    TBLEXItems& capBlack() { return *w->Lists().CaptionBlacklist; }
    void trigger(const char* name) { w->findChild<QAction*>(name)->trigger(); }
    // The caption blacklist as a file elsewhere.
    std::string exportCapBlack(const std::string& name) {
        const std::string path = f.dir.file(name);
        capBlack().SaveAs(path);
        return path;
    }
};

} // namespace

class ListFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void saveDialogsOfferTheirNamesInTheProgramFolder() {
        struct Case {
            const char* action;
            const char* title;
            const char* ext;
            const char* file;
            const char* filter;
        };
        const Case cases[] = {
            {"Action46", "Select file to save caption blacklist to", "PBC", "Caption Blacklist.pbc",
             "Popwarden Blacklist Caption files (*.pbc)|*.pbc|All files (*.*)|*.*"},
            {"Action47", "Select file to save URL blacklist to", "PBU", "URL Blacklist.PBU",
             "Popwarden Blacklist URL files (*.PBU)|*.PBU|All files (*.*)|*.*"},
            {"Action48", "Select file to save caption exclusion list to", "PEC", "Caption Exclusion List.PEC",
             "Popwarden Caption Exclusion list files (*.PEC)|*.PEC|All files (*.*)|*.*"},
            {"Action49", "Select file to save URL exclusion list to", "PEU", "URL Exclusion List.PEU",
             "Popwarden URL Exclusion list files (*.PEU)|*.PEU|All files (*.*)|*.*"},
            {"Action50", "Select file to save smart engine point list to...", "PSE", "Smart engine point list.pse",
             "Popwarden Smart Engine files (*.pse)|*.pse|All files (*.*)|*.*"},
        };
        Started s;
        for (const Case& c : cases) {
            // Cleared for each case, so the single entry at index 0 belongs to this action.
            FileDialogs::clearShown();
            // The chosen name has no extension: `saved-PBC` must come out as `saved-PBC.PBC`, with
            // the extension in the dialog's own capitals.
            FileDialogs::setNextFileName(s.f.dir.file(std::string("saved-") + c.ext));
            s.trigger(c.action);
            QCOMPARE(FileDialogs::shown().size(), std::size_t(1));
            const app::FileDialogRequest& r = FileDialogs::shown()[0];
            QVERIFY(r.Save);
            QCOMPARE(r.Title, std::string(c.title));
            QCOMPARE(r.DefaultExt, std::string(c.ext));
            QCOMPARE(r.InitialFile, s.f.programFolder() + c.file);
            QCOMPARE(r.Filter, std::string(c.filter));
            // The default extension is added to a bare name.
            QVERIFY(std::ifstream(s.f.dir.file(std::string("saved-") + c.ext + "." + c.ext)).good());
        }
        QVERIFY(UiFixture::boxes().empty());
        // The exported list is the list, and the list keeps its own file.
        QCOMPARE(ReadAll(s.f.dir.file("saved-PBC.PBC")), s.capBlack().FileText());
        QCOMPARE(s.capBlack().FileName(), s.f.dataFolder() + "BlackCaptions.ini");
    }

    void openingMergesReplacesOrLeavesTheList() {
        struct Case {
            Answer answer;
            bool sectionOnly; // the opened file holds only its section line
            int count;        // items afterwards
            bool fileChanged; // the list was saved
        };
        // The list starts with two items and the opened file holds the same two: merging gives 2 +
        // 2 = 4, replacing gives 2. With only a section line in the file, replacing gives 0 and
        // merging leaves 2, yet both still save.
        const Case cases[] = {
            {Answer::Merge, false, 4, true}, // the same items twice
            {Answer::Replace, false, 2, true}, {Answer::Replace, true, 0, true},
            {Answer::Cancel, false, 2, false}, {Answer::Merge, true, 2, true},
        };
        for (const Case& c : cases) {
            Started s;
            // The export comes before the stale bytes are written, so the opened file holds the
            // two real items.
            std::string path = s.exportCapBlack("opened.pbc");
            if (c.sectionOnly) WriteAll(path, "[Caption Blacklist]\r\n");
            // Stale bytes in the list's own file show whether the action saved.
            const std::string before = "stale\r\n";
            WriteAll(s.capBlack().FileName(), before);
            FileDialogs::setNextFileName(path);
            // Starting at false makes the check below fail as well if the question never appears.
            bool mergePreselected = false;
            AnswerMergeOrReplace(c.answer, &mergePreselected);
            s.trigger("Action41");
            QVERIFY(mergePreselected);
            QCOMPARE(FileDialogs::shown().back().Title, std::string("Select caption blacklist to open..."));
            QCOMPARE(FileDialogs::shown().back().DefaultExt, std::string("PBC"));
            QVERIFY(!FileDialogs::shown().back().Save);
            QCOMPARE(s.capBlack().Count(), c.count);
            QCOMPARE(s.w->ListPages().View(TListKind::CaptionBlacklist)->topLevelItemCount(), c.count);
            const std::string after = ReadAll(s.capBlack().FileName());
            QCOMPARE(after != before, c.fileChanged);
            if (c.fileChanged) QCOMPARE(after, s.capBlack().FileText()); // saved as it now is
            QVERIFY(UiFixture::boxes().empty());
            // Merged items go after the existing ones, so index 3 is the second item of the opened
            // file.
            if (c.count == 4) QCOMPARE(s.capBlack().Items(3).Caption(), std::string("two"));
        }
    }

    void cancellingTheFileDialogChangesNothing() {
        Started s;
        const std::string before = ReadAll(s.capBlack().FileName());
        // Two open actions and two save actions. No answer is queued for the merge question, as
        // cancelling the file dialog must end the action before it.
        for (const char* action : {"Action41", "Action45", "Action46", "Action50"}) {
            FileDialogs::setNextCancel();
            s.trigger(action);
        }
        QCOMPARE(FileDialogs::shown().size(), std::size_t(4));
        QCOMPARE(s.capBlack().Count(), 2);
        QCOMPARE(ReadAll(s.capBlack().FileName()), before);
    }

    void failuresShowTheirMessageWithTheReasonAndChangeNothing() {
        struct Case {
            const char* action;
            bool open;
            const char* message;
        };
        const Case cases[] = {
            {"Action46", false, "Could NOT save the caption blacklist, because some I/O error occurred:\r"},
            {"Action49", false, "Could NOT save the URL exclusion list, because some I/O error occurred:\r"},
            {"Action50", false, "Could NOT save the smart engine point list, because some I/O error occurred:\r"},
            // A folder picked as the list to open: it must not empty the list.
            {"Action41", true, "Could NOT load the caption blacklist, because some I/O error occurred:\r"},
            {"Action45", true, "Could NOT load the smart engine point list file, because some I/O error occurred:\r"},
        };
        for (const Case& c : cases) {
            Started s;
            // Both files and the engine's item count are noted first, because a failed load or
            // save must leave memory and disk as they were.
            const std::string listBefore = ReadAll(s.capBlack().FileName());
            const std::string engineBefore = ReadAll(s.w->SmartEngineFile());
            const int captionPoints = s.w->SmartEngine()->CaptionChecks().Count();
            // The parent of the target is a regular file, so even root cannot write there.
            const std::string blocker = s.f.dir.file("plainfile");
            WriteAll(blocker, "x");
            // Opening gets a folder, which cannot be read as a list; saving gets
            // `plainfile/list.pbc`, a path below a regular file.
            const std::string target = c.open ? s.f.dir.path().string() : blocker + "/list.pbc";
            FileDialogs::setNextFileName(target);
            // Of these actions only the caption blacklist's open gets an answer to the merge
            // question. Replace is the choice that would lose the items if the list were cleared
            // before the read failed.
            if (c.open && std::string(c.action) == "Action41") AnswerMergeOrReplace(Answer::Replace);
            s.trigger(c.action);
            auto boxes = app::MessageBoxes::shown();
            QCOMPARE(boxes.size(), std::size_t(1));
            QCOMPARE(boxes[0].Caption, std::string("Error"));
            QCOMPARE(boxes[0].Icon, MsgIcon::Error);
            // `rfind` from position 0 tests for a prefix only, since the reason after the `\r`
            // depends on the system.
            QVERIFY2(boxes[0].Text.rfind(c.message, 0) == 0, boxes[0].Text.c_str());
            QVERIFY2(boxes[0].Text.size() > std::string(c.message).size(), "the failure text follows");
            QCOMPARE(s.capBlack().Count(), 2);
            QCOMPARE(s.capBlack().FileName(), s.f.dataFolder() + "BlackCaptions.ini");
            QCOMPARE(ReadAll(s.capBlack().FileName()), listBefore);
            // A failed save elsewhere must not leave the engine tied to the other file, or later
            // saves would go there.
            QCOMPARE(s.w->SmartEngine()->FileName(), s.w->SmartEngineFile());
            QCOMPARE(s.w->SmartEngine()->CaptionChecks().Count(), captionPoints);
            QCOMPARE(ReadAll(s.w->SmartEngineFile()), engineBefore);
            QVERIFY(!std::ifstream(blocker + "/list.pbc").good());
        }
    }

    void openingAPointListAppendsItAndSavesTheEngineInTheNewVersion() {
        Started s;
        TSmartEngine& engine = *s.w->SmartEngine();
        const int captions = engine.CaptionChecks().Count();
        const int urls = engine.URLChecks().Count();
        const std::string old = s.f.dir.file("old.pse");
        // This file has no version line and its values are in lower case, so the import must
        // accept the first and turn the second into capitals.
        WriteAll(old, "[Captions]\r\nzzfreebie=10\r\n[URLs]\r\nzzads=5\r\n");
        // Opening the same file twice shows that duplicates are kept: the counts go to `captions +
        // 1` and then `captions + 2`.
        for (int round = 1; round <= 2; ++round) {
            FileDialogs::setNextFileName(old);
            s.trigger("Action45");
            QCOMPARE(FileDialogs::shown().back().Title, std::string("Select smart engine point list to open..."));
            QCOMPARE(engine.CaptionChecks().Count(), captions + round);
            QCOMPARE(engine.URLChecks().Count(), urls + round);
        }
        // Indexes start at zero, so `captions` is the first round's item and `captions + 1` the
        // second's.
        QCOMPARE(engine.CaptionChecks().Items(captions + 1).Value, std::string("ZZFREEBIE"));
        QVERIFY(UiFixture::boxes().empty());
        // The engine's own file now holds the imported items, in version 2.0.
        TSmartEngine reread(s.w->SmartEngineFile());
        // A second engine reads the file afresh, so this proves the save and not just the items in
        // memory.
        QCOMPARE(reread.CaptionChecks().Count(), captions + 2);
        QVERIFY(ReadAll(s.w->SmartEngineFile()).find("Version=2.0") != std::string::npos);
    }

    void qtFilterKeepsDescriptionsAndPatterns() {
        // Description and pattern pairs become single entries joined by `;;`. A description that
        // already ends in its pattern does not get it twice, and `*.*` becomes `*`, which in Qt
        // also matches names without a dot.
        QCOMPARE(FileDialogs::QtFilter("Popwarden Blacklist Caption files (*.pbc)|*.pbc|All files (*.*)|*.*"),
                 std::string("Popwarden Blacklist Caption files (*.pbc);;All files (*)"));
    }
};

PW_UI_TEST_MAIN(ListFilesTest)
#include "list_files_test.moc"
