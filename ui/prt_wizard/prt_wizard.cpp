/*
 * Sets up a network printer from what one dialog collects. The start button first checks the
 * driver file and, if a port is wanted, the port data; a failed check shows its message and ends
 * the click before anything is started or changed. The path then splits at kUsesCups: on Windows
 * commands go to the launcher, elsewhere a CUPS queue is added. These later steps read the boxes
 * again instead of being handed values, so they rely on the checks having just run.
 */
#include "prt_wizard.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include "cups_queue.h"
#include "errors.h"
#include "guard.h"
#include "launcher.h"
#include "local_wait.h"
#include "message_text.h"
#include "pages/setting_steps.h"
#include "printer_queue.h"
#include "sfunc.h"
#include "ui_prt_wizard.h"
#include "widgets/artwork.h"
#include "widgets/background.h"

using namespace lumo::platform;

namespace {

const QColor kNoteGreen(0, 128, 0);

void setTextColour(QWidget* w, const QColor& c) {
    // A copy of the widget's own palette is changed in one role and set back, so its other colours
    // stay as they were.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

QString driverFilter() {
    const QStringList filters =
        kUsesCups ? QStringList{fileFilter("file_filter_ppd", QStringLiteral("*.ppd")),
                                fileFilter("file_filter_all", QStringLiteral("*"))}
                  : QStringList{fileFilter("file_filter_inf", QStringLiteral("*.inf")),
                                fileFilter("file_filter_all", QStringLiteral("*.*"))};
    // QFileDialog splits its filter text at ";;" and starts with the first entry, so the driver
    // type comes before the all-files filter.
    return filters.join(QStringLiteral(";;"));
}

// Enter anywhere in the dialog starts the wizard: a dialog's push buttons take the default by
// themselves (the first one, or the one with the focus), so every other one is told not to.
void makeTheOnlyDefault(QDialog* dialog, QPushButton* start) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // The loop has cleared the flag on this button as well, so it is set only afterwards.
    start->setDefault(true);
}

}  // namespace

QStringList printServerAddresses(const QString& eth0Line, const QString& wlanLine) {
    QStringList addresses;
    for (const QString& line : {eth0Line, wlanLine}) {
        const qsizetype blank = line.indexOf(u' ');
        if (blank > 0) addresses << line.left(blank);
    }
    return addresses;
}

// launcher_ may take its pointer from ownLauncher_ because the class declares ownLauncher_ first,
// and members are initialised in that order. A launcher passed in stays the caller's and must
// outlive the dialog.
Tprt_wizard::Tprt_wizard(const QString& language, const QString& eth0Line, const QString& wlanLine,
                         QWidget* parent, Launcher* launcher)
    : QDialog(parent),
      ui(std::make_unique<Ui::Tprt_wizard>()),
      ownLauncher_(launcher ? nullptr : std::make_unique<SystemLauncher>()),
      launcher_(launcher ? launcher : ownLauncher_.get()),
      language_(language) {
    ui->setupUi(this);
    setFixedSize(size());
    fillBackground(this, Qt::white);
    ui->img1->setPixmap(artwork::wizardBanner(ui->img1->size()));
    for (QLabel* l : {ui->lbl5, ui->lbl6}) setTextColour(l, Qt::white);
    for (QLabel* l : {ui->lbl7, ui->lbl8, ui->lbl9}) setTextColour(l, kNoteGreen);
    QFont bold = ui->lbl7->font();
    bold.setBold(true);
    ui->lbl7->setFont(bold);

    FormCreate(eth0Line, wlanLine);
    makeTheOnlyDefault(this, ui->btn2);
    connect(ui->btn1, &QPushButton::clicked, this, [this] { guarded([this] { btn1Click(); }); });
    connect(ui->btn2, &QPushButton::clicked, this, [this] { guarded([this] { btn2Click(); }); });
}

Tprt_wizard::~Tprt_wizard() = default;

void Tprt_wizard::FormCreate(const QString& eth0Line, const QString& wlanLine) {
    SFunc::Language_Set(this, language_);
    // CUPS takes PPD files, not .inf: the file has its own caption for that.
    if (kUsesCups) {
        // Has to follow Language_Set, which would otherwise put the .inf caption back. If the
        // language has no such text, the caption already there stays.
        const QString ppd = SFunc::Language_Msg(this, language_, QStringLiteral("chk_inf_ppd"));
        if (!ppd.isEmpty()) ui->chk_inf->setText(ppd);
    }
    ui->cbb_iplist->addItems(printServerAddresses(eth0Line, wlanLine));
    if (ui->cbb_iplist->count() > 0) ui->cbb_iplist->setCurrentIndex(0);
}

void Tprt_wizard::btn1Click() {
    QFileDialog dlgOpen1(this, QString(), QString(), driverFilter());
    dlgOpen1.setObjectName(QStringLiteral("dlgOpen1"));
    dlgOpen1.setFileMode(QFileDialog::ExistingFile);
    // Cancelling leaves the path typed or chosen before untouched.
    if (dlgOpen1.exec() != QDialog::Accepted || dlgOpen1.selectedFiles().isEmpty()) return;
    ui->edt_inf_file_path->setText(QDir::toNativeSeparators(dlgOpen1.selectedFiles().first()));
}

void Tprt_wizard::btn2Click() {
    if (!checkDriverFile()) return;
    if (ui->chk_add_port->isChecked() && !checkPortData()) return;
    if (kUsesCups)
        installCupsQueue();
    else
        launchWindowsTools();
}

// The result is false in every case, so that a check can show the message, move the focus and fail
// in one return statement.
bool Tprt_wizard::refuse(QWidget* control, const QString& text) {
    SFunc::MSGDLG(SFunc::kInfo, windowTitle(), text);
    control->setFocus();
    return false;
}

bool Tprt_wizard::checkDriverFile() {
    // With the box unticked the path is not looked at, whatever it holds. When ticked, an empty
    // path or a folder is refused too, since neither is a file.
    if (!ui->chk_inf->isChecked() || QFileInfo(ui->edt_inf_file_path->text()).isFile()) return true;
    return refuse(ui->edt_inf_file_path,
                  SFunc::Language_Msg(this, language_, QStringLiteral("msg002")));
}

// The checks go from empty boxes to malformed values, and the first failure decides which control
// gets the focus. The installation steps parse the same port text again without a catch of their
// own, so a check dropped here would let the error surface there.
bool Tprt_wizard::checkPortData() {
    const QString msg001 = SFunc::Language_Msg(this, language_, QStringLiteral("msg001"));
    const QString name = ui->edt_name->text();
    const QString ip = ui->cbb_iplist->currentText();
    const QString portText = ui->edt_port->text();
    if (name.isEmpty()) return refuse(ui->edt_name, msg001);
    if (ip.isEmpty()) return refuse(ui->cbb_iplist, msg001);
    if (portText.isEmpty()) return refuse(ui->edt_port, msg001);
    if (!SFunc::IsLegalIP(ip)) return refuse(ui->cbb_iplist, msg001);
    int port = 0;
    // A text that is not a whole number arrives as an exception and is turned into the same
    // refusal as an empty box. A number such as 70000 can pass here and fails at the range check,
    // as TCP ports end at 65535.
    try {
        port = lumo::wholeNumber(portText, ui->lbl3->text());
    } catch (const lumo::Error&) {
        return refuse(ui->edt_port, msg001);
    }
    // A number that is no TCP port makes a port or queue that can never print.
    if (!isTcpPort(port)) return refuse(ui->edt_port, msg001);
    // Comes last and shows the specific reason returned, not the general msg001.
    const lumo::Message badName = checkQueueName(name);
    if (!badName.isEmpty()) return refuse(ui->edt_name, messageText(badName));
    return true;
}

// The full path, so that no typed text can read as an option of the program it goes to.
QString Tprt_wizard::driverPath() const {
    // Callers take the empty path as "no driver file chosen".
    if (!ui->chk_inf->isChecked()) return {};
    // With /home/u as the working directory, "-x.ppd" becomes "/home/u/-x.ppd" and no longer
    // begins with a dash.
    return QDir::toNativeSeparators(QFileInfo(ui->edt_inf_file_path->text()).absoluteFilePath());
}

bool Tprt_wizard::add_tcp_ip_port(const QString& name, const QString& ip, int port,
                                  const QString& ppdPath) {
    if (kUsesCups) return addCupsQueue(name, socketUri(ip, port), ppdPath);
    // ppdPath plays no part on this branch, and the true below only means that the script was
    // launched, not that the port exists.
    launcher_->start(prnportCommand(SFunc::GetApplicationPath(), name, ip, port));
    return true;
}

// Each tool is started and not waited for, as the Windows shell would.
void Tprt_wizard::launchWindowsTools() {
    if (ui->chk_add_port->isChecked())
        add_tcp_ip_port(ui->edt_name->text(), ui->cbb_iplist->currentText(),
                        lumo::wholeNumber(ui->edt_port->text(), ui->lbl3->text()));
    // Started with or without a new port; the path is empty when no driver file is ticked.
    launcher_->start(printUiCommand(driverPath()));
    if (ui->chk_open->isChecked()) launcher_->start(controlPrintersCommand());
}

// A ticked port makes a queue, with the PPD if one is chosen. A PPD alone cannot be installed, so
// the user is told which box to tick. If the queue is not set up, the return skips the printer
// settings as well.
void Tprt_wizard::installCupsQueue() {
    const QString ppd = driverPath();
    QString queue;
    if (ui->chk_add_port->isChecked()) {
        queue = ui->edt_name->text();
        const int port = lumo::wholeNumber(ui->edt_port->text(), ui->lbl3->text());
        if (!add_tcp_ip_port(queue, ui->cbb_iplist->currentText(), port, ppd)) return;
    } else if (!ppd.isEmpty()) {
        SFunc::MSGDLG(SFunc::kInfo, windowTitle(),
                      messageText(lumo::Message("prt_driver_without_queue",
                                                {ui->chk_add_port->text().trimmed(), ppd})));
    }
    if (ui->chk_open->isChecked()) openPrinterSettings(queue);
}

bool Tprt_wizard::addCupsQueue(const QString& name, const QString& uri, const QString& ppdPath) {
    try {
        const CupsQueue cups([] { lumo::letEventsRun(); });
        // A failed look-up throws: only a server that answers can say a queue is new.
        const std::optional<QString> before = cups.deviceUri(name);
        // A queue that already has this address is not asked about: it is simply added again,
        // which lets a new PPD reach it.
        if (before && *before != uri) {
            const QString question =
                messageText(lumo::Message("prt_queue_replace", {name, *before, uri}));
            if (SFunc::MSGDLG(SFunc::kQuestion, windowTitle(), question) != SFunc::kOk)
                return false;
        }
        cups.addQueue(name, uri, ppdPath);
        return true;
    } catch (const lumo::Error& e) {
        // The error is reported here, so callers only need to stop on false and show nothing more.
        SFunc::MSGDLG(SFunc::kError, windowTitle(), errorText(e));
        return false;
    }
}

// The desktop's printer settings where they are installed, else the queue's CUPS web page.
void Tprt_wizard::openPrinterSettings(const QString& queue) {
    static const QString settings = QStringLiteral("system-config-printer");
    if (launcher_->isInstalled(settings))
        launcher_->start({settings, {}});
    else
        launcher_->openUrl(cupsQueuePage(CupsQueue::server(), queue));
}
