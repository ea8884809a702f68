// Language_Set and Language_Msg on a small window, with language files of the test's own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "paths.h"
#include "qt_print.h"
#include "sfunc.h"

namespace {

// Builds a small window, lets SFunc::Language_Set translate it from an ini file in a temporary
// folder, and checks the text that each widget ends up with. The window's object name picks the
// file, the language picks the section, and the widgets' object names are the keys, so the names
// set in DemoWindow must match the keys here. The LanguageSet fixture writes demo.ini before each
// test and owns one window; tests that need untouched widgets build another. Language_Msg reads
// single messages from the same file. The [chs] section holds just three keys, which lets the
// switching test see what absent keys give.
const char kDemoIni[] = R"([ENG]
TITLE=Demo window
pnl_bar=
pnl_home=Home
btn1=Connect...
lbl1=System settings
lbl2=
ts1=First tab
ts2=Second tab
ts3=Hidden page
grp1=Port information
chk1=Restart after Apply
rb1=Use the network
cbb_mode=Real-time mode#File mode
cbb_wait=
edt_name=not a caption
qt_spin=not ours
lbl_inner=Inside the panel
msg001="  Quoted message  "
msg002=

[chs]
title=演示窗口
PNL_HOME=首页
cbb_mode=实时模式#文件模式
)";

// One control of each kind, some that are no kind, and widgets Language_Set must not touch.
struct DemoWindow {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // ones below take this window as parent. The window then deletes its children, so the raw
    // pointers must not be deleted here.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QFrame* bar = new QFrame(window.get());
    QLabel* inner = new QLabel(QStringLiteral("design"), bar);
    QLabel* home = new QLabel(window.get());
    QPushButton* btn1 = new QPushButton(window.get());
    QLabel* lbl1 = new QLabel(window.get());
    QLabel* lbl2 = new QLabel(QStringLiteral("design"), window.get());
    // Has no key in the file, unlike lbl2, whose key is there with an empty value.
    QLabel* lbl44 = new QLabel(window.get());
    QTabWidget* tabs = new QTabWidget(window.get());
    // The pages start without a parent; addTab and addWidget in the constructor hand them to their
    // containers, which then own them.
    QWidget* ts1 = new QWidget;
    QWidget* ts2 = new QWidget;
    QStackedWidget* stack = new QStackedWidget(window.get());
    QWidget* ts3 = new QWidget;
    QGroupBox* grp1 = new QGroupBox(window.get());
    QCheckBox* chk1 = new QCheckBox(window.get());
    QRadioButton* rb1 = new QRadioButton(window.get());
    QComboBox* mode = new QComboBox(window.get());
    QComboBox* wait = new QComboBox(window.get());
    QComboBox* missing = new QComboBox(window.get());
    QLineEdit* edit = new QLineEdit(QStringLiteral("typed"), window.get());
    QLabel* unnamed = new QLabel(QStringLiteral("design"), window.get());
    // Its name has a key in demo.ini, so the label keeps its text only if Language_Set passes over
    // the name itself.
    QLabel* internal = new QLabel(QStringLiteral("design"), window.get());
    QDialog* dialog = new QDialog(window.get());
    // Named lbl1 like a label of the window, so a walk that entered the dialog would give it
    // "System settings".
    QLabel* dialogLabel = new QLabel(QStringLiteral("design"), dialog);

    DemoWindow() {
        window->setObjectName("demo");
        bar->setObjectName("pnl_bar");
        // Both a QFrame and a QLabel serve as panels, so the widget class cannot tell the kind;
        // this property does.
        bar->setProperty("lumoKind", "panel");
        inner->setObjectName("lbl_inner");
        home->setObjectName("pnl_home");
        home->setProperty("lumoKind", "panel");
        btn1->setObjectName("btn1");
        lbl1->setObjectName("lbl1");
        lbl2->setObjectName("lbl2");
        lbl44->setObjectName("lbl44");
        // The first element is spelled out as std::pair because the type of the list is deduced
        // from it; the bare braces that follow could not supply one.
        for (auto [page, name] : {std::pair{ts1, "ts1"}, {ts2, "ts2"}, {ts3, "ts3"}}) {
            page->setObjectName(name);
            page->setProperty("lumoKind", "page");
        }
        // Neither starting caption occurs in demo.ini, so the texts found on the tabs later must
        // have come from the file.
        tabs->addTab(ts1, "SYS MQTT");
        tabs->addTab(ts2, "YINBAO MQTT");
        stack->addWidget(ts3);
        grp1->setObjectName("grp1");
        chk1->setObjectName("chk1");
        rb1->setObjectName("rb1");
        mode->setObjectName("cbb_mode");
        mode->setEditable(true);
        wait->setObjectName("cbb_wait");
        wait->setEditable(true);
        // Items that have to disappear when the empty cbb_wait value is applied.
        wait->addItems({"stale 1", "stale 2"});
        missing->setObjectName("cbb_missing");
        edit->setObjectName("edt_name");
        internal->setObjectName("qt_spin");
        dialog->setObjectName("other");
        dialogLabel->setObjectName("lbl1");
    }
    QStringList items(const QComboBox* box) const {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
};

class LanguageSet : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        writeFile("demo.ini", kDemoIni);
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. The file is
    // closed, and so written out, when f goes out of scope.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString folder() const { return dir_.path(); }

    QTemporaryDir dir_;
    DemoWindow w_;
};

TEST_F(LanguageSet, GivesEveryKindItsText) {
    SFunc::Language_Set(w_.window.get(), "ENG", folder());

    EXPECT_EQ(w_.window->windowTitle(), "Demo window");
    EXPECT_EQ(w_.bar->windowTitle(), "");  // a container panel keeps its caption invisible
    EXPECT_EQ(w_.inner->text(), "Inside the panel");
    EXPECT_EQ(w_.home->text(), "Home");
    EXPECT_EQ(w_.btn1->text(), "Connect...");
    EXPECT_EQ(w_.lbl1->text(), "System settings");
    EXPECT_EQ(w_.ts1->windowTitle(), "First tab");
    // A page in a tab widget gets its text twice, as its own window title and as the caption of
    // its tab. ts3 sits in a stacked widget, which has no tabs, so only its title can be checked.
    EXPECT_EQ(w_.tabs->tabText(0), "First tab");
    EXPECT_EQ(w_.tabs->tabText(1), "Second tab");
    EXPECT_EQ(w_.ts3->windowTitle(), "Hidden page");
    EXPECT_EQ(w_.grp1->title(), "Port information");
    EXPECT_EQ(w_.chk1->text(), "Restart after Apply");
    EXPECT_EQ(w_.rb1->text(), "Use the network");
    EXPECT_EQ(w_.items(w_.mode), (QStringList{"Real-time mode", "File mode"}));
    // The box had no items before, and a first filling selects the first one. That differs from a
    // box that already has items but shows none, which stays blank.
    EXPECT_EQ(w_.mode->currentIndex(), 0);
}

TEST_F(LanguageSet, EmptyValueClearsAndAbsentKeyGivesTheName) {
    SFunc::Language_Set(w_.window.get(), "ENG", folder());
    EXPECT_EQ(w_.lbl2->text(), "");
    // An absent key puts the control's name on show, while the empty lbl2 value wiped its "design"
    // text. A drop-down follows the same rule with its name as the single item.
    EXPECT_EQ(w_.lbl44->text(), "lbl44");
    EXPECT_EQ(w_.items(w_.missing), QStringList{"cbb_missing"});
    EXPECT_EQ(w_.missing->currentIndex(), 0);
}

TEST_F(LanguageSet, EmptyDropDownValueLeavesNoItemAndKeepsTheEditText) {
    w_.wait->setCurrentIndex(1);
    // Comes after setCurrentIndex, because choosing an item overwrites the edit text. The box must
    // be editable for this call to work.
    w_.wait->setEditText("wait...");
    SFunc::Language_Set(w_.window.get(), "ENG", folder());
    EXPECT_EQ(w_.wait->count(), 0);
    EXPECT_EQ(w_.wait->currentIndex(), -1);
    EXPECT_EQ(w_.wait->currentText(), "wait...");
}

TEST_F(LanguageSet, LeavesOtherWidgetsAlone) {
    SFunc::Language_Set(w_.window.get(), "ENG", folder());
    // edt_name has a value in the file, but the text of a line edit is the user's input and not a
    // caption.
    EXPECT_EQ(w_.edit->text(), "typed");
    EXPECT_EQ(w_.unnamed->text(), "design");
    EXPECT_EQ(w_.internal->text(), "design");
    EXPECT_EQ(w_.dialogLabel->text(), "design");  // a dialog has a language file of its own
    EXPECT_EQ(w_.dialog->windowTitle(), "");
}

TEST_F(LanguageSet, SwitchingLanguageReloadsListsAndKeepsWhatTheyShow) {
    SFunc::Language_Set(w_.window.get(), "ENG", folder());
    w_.mode->setCurrentIndex(1);  // the device reported file mode
    SFunc::Language_Set(w_.window.get(), "CHS", folder());
    EXPECT_EQ(w_.window->windowTitle(), QStringLiteral("演示窗口"));
    EXPECT_EQ(w_.home->text(), QStringLiteral("首页"));
    EXPECT_EQ(w_.items(w_.mode),
              (QStringList{QStringLiteral("实时模式"), QStringLiteral("文件模式")}));
    // The selection is kept by position, not by text: index 1 was "File mode" and is now its
    // Chinese counterpart, so the lists of both languages need the same order.
    EXPECT_EQ(w_.mode->currentIndex(), 1);
    // Keys the CHS section lacks fall back to the names, not to the ENG texts.
    EXPECT_EQ(w_.btn1->text(), "btn1");
    EXPECT_EQ(w_.lbl2->text(), "lbl2");
    // A box showing nothing (a value not read) stays blank instead of showing the first item.
    w_.mode->setCurrentIndex(-1);
    SFunc::Language_Set(w_.window.get(), "ENG", folder());
    EXPECT_EQ(w_.mode->currentIndex(), -1);
}

TEST_F(LanguageSet, MissingFileOrSectionGivesNames) {
    const QString folders[] = {folder() + "/nowhere", folder()};
    const QString languages[] = {"ENG", "XYZ"};
    // The first round has no folder at all, the second has demo.ini but no XYZ section; both must
    // end in the same names.
    for (int i = 0; i < 2; ++i) {
        // Made anew in each round, so names set by the first cannot make the second pass.
        DemoWindow fresh;
        SFunc::Language_Set(fresh.window.get(), languages[i], folders[i]);
        EXPECT_EQ(fresh.window->windowTitle(), "demo");
        EXPECT_EQ(fresh.home->text(), "pnl_home");
        EXPECT_EQ(fresh.btn1->text(), "btn1");
        EXPECT_EQ(fresh.lbl2->text(), "lbl2");
        EXPECT_EQ(fresh.tabs->tabText(1), "ts2");
        EXPECT_EQ(fresh.grp1->title(), "grp1");
        EXPECT_EQ(fresh.rb1->text(), "rb1");
        EXPECT_EQ(fresh.items(fresh.mode), QStringList{"cbb_mode"});
        EXPECT_EQ(fresh.mode->currentIndex(), 0);
    }
}

TEST_F(LanguageSet, WindowNameCannotLeaveTheFolder) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile f(outside.filePath("escape.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[ENG]\nTITLE=read from outside\n");
    // Without closing, the text might still sit in the buffer, and the test would pass because the
    // outside file was empty.
    f.close();
    // Both temporary folders lie side by side in the system's temporary folder, so going up one
    // level and into the other really reaches escape.ini. The name has to resolve, or the checks
    // below would hold for any code.
    const QString name = "../" + QDir(outside.path()).dirName() + "/escape";
    DemoWindow fresh;
    fresh.window->setObjectName(name);
    SFunc::Language_Set(fresh.window.get(), "ENG", folder());
    // The title falls back to the window's name, as for a missing file, instead of the text from
    // outside.
    EXPECT_EQ(fresh.window->windowTitle(), name);
    EXPECT_EQ(SFunc::Language_Msg(name, "ENG", "TITLE", folder()), "");
}

TEST_F(LanguageSet, MessagesComeFromTheWindowsFile) {
    EXPECT_EQ(SFunc::Language_Msg("demo", "ENG", "msg001", folder()), "  Quoted message  ");
    EXPECT_EQ(SFunc::Language_Msg("demo", "eng", "MSG001", folder()), "  Quoted message  ");
    // An empty value, an absent key, an absent section and an absent file all give an empty
    // string, so a caller cannot tell them apart. Language_Set differs here: it falls back to
    // names.
    EXPECT_EQ(SFunc::Language_Msg("demo", "ENG", "msg002", folder()), "");
    EXPECT_EQ(SFunc::Language_Msg("demo", "ENG", "msg003", folder()), "");
    EXPECT_EQ(SFunc::Language_Msg("demo", "XYZ", "msg001", folder()), "");
    EXPECT_EQ(SFunc::Language_Msg("absent", "ENG", "msg001", folder()), "");
}

TEST(LanguageFolder, IsBesideTheProgramInThePortableCopy) {
    // Test programs run from the build tree's bin folder, which holds a copy of language/.
    ASSERT_TRUE(lumo::isPortableCopy());
    // applicationDir already ends in a slash, so the folder name is appended without one.
    EXPECT_EQ(SFunc::languageDir(), lumo::applicationDir() + "language/");
    EXPECT_EQ(SFunc::GetApplicationPath(), lumo::applicationDir());
    EXPECT_TRUE(SFunc::GetApplicationPath().endsWith('/'));
    QWidget main;
    main.setObjectName("main");
    // This form takes the window and uses its object name to find the file. No folder is passed,
    // so the text comes from the program's own main.ini, which must have msg023 under ENG.
    EXPECT_FALSE(SFunc::Language_Msg(&main, "ENG", "msg023").isEmpty());
    EXPECT_EQ(SFunc::Language_Msg(&main, "XYZ", "msg023"), "");
    // A null window is answered with an empty string and not dereferenced.
    EXPECT_EQ(SFunc::Language_Msg(nullptr, "ENG", "msg001"), "");
}

}  // namespace
