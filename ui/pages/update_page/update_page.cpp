#include "update_page.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWindow>
#include <limits>

#include "compacket.h"
#include "config.h"
#include "errors.h"
#include "guard.h"
#include "pages/heading.h"
#include "local_wait.h"
#include "message_text.h"
#include "online_update.h"
#include "pages/setting_steps.h"
#include "regular_file.h"
#include "replies.h"
#include "sfunc.h"
#include "ui_update_page.h"

namespace {

constexpr char kTakesInputWhileWaiting[] = "lumoTakesInputWhileWaiting";

// The one control that takes input while a download waits is the Cancel button marked for it.
bool marked(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (w->property(kTakesInputWhileWaiting).toBool()) return w->isEnabled();
    return false;
}

// The top-level widget that input to target goes to.
QWidget* windowOf(QObject* target) {
    if (auto* w = qobject_cast<QWidget*>(target)) return w->window();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == target) return top;
    return nullptr;
}

// Esc works as the marked Cancel button of the window it is typed in, wherever the focus is;
// true when it pressed one.
bool escapePressedCancel(QObject* target, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || key->isAutoRepeat())
        return false;
    QWidget* window = windowOf(target);
    if (!window) return false;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->property(kTakesInputWhileWaiting).toBool() || !button->isVisible() ||
            !button->isEnabled())
            continue;
        button->click();
        return true;
    }
    return false;
}

bool takesInputWhileWaiting(QObject* target, QEvent* e) {
    if (escapePressedCancel(target, e)) return false;  // the key itself goes no further
    if (auto* w = qobject_cast<QWidget*>(target)) return marked(w);
    // Input reaches the window first, then the control under the pointer or with the focus.
    if (!qobject_cast<QWindow*>(target)) return false;
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return marked(QApplication::widgetAt(
                static_cast<QMouseEvent*>(e)->globalPosition().toPoint()));
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return marked(QApplication::focusWidget());
        default:
            return false;
    }
}

// The part of the path the device gets as the file's name: after the last folder separator
// (and on Windows also after a drive colon).
QString deviceFileName(const QString& path) {
#ifdef _WIN32
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'),
                                    path.lastIndexOf(u':')});
#else
    const qsizetype cut = path.lastIndexOf(u'/');
#endif
    return path.mid(cut + 1);
}

// The whole file, read at once: what is summed is exactly what is sent, even if the file changes
// on disk meanwhile, and the transfer streams straight from memory.
QByteArray readWhole(QFile& file, const QString& path) {
    if (file.size() > std::numeric_limits<int32_t>::max())
        throw lumo::Error("err_file_too_large", {path});
    QByteArray data;
    try {
        data = file.readAll();
    } catch (const std::bad_alloc&) {
        throw lumo::Error("err_file_too_large", {path});
    }
    if (file.error() != QFileDevice::NoError)
        throw lumo::Error("err_file_unreadable", {path, file.errorString()});
    return data;
}

// The message for a firmware reply that did not accept; nullptr when it accepted.
const char* failureMessage(const QByteArray& reply) {
    switch (lumo::replyVerdict(reply)) {
        case lumo::Verdict::Accepted:
            return nullptr;
        case lumo::Verdict::NoVerdict:
            return "msg031";
        case lumo::Verdict::NoReply:
        case lumo::Verdict::Refused:
            break;
    }
    return "msg016";
}

}  // namespace

UpdatePage::UpdatePage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::UpdatePage>()) {
    ui->setupUi(this);
    styleHeading(ui->lbl40, 13);
    styleHeading(ui->lbl50, 13);
    ui->btn_cancel->setProperty(kTakesInputWhileWaiting, true);
    lumo::setInputExemption(&takesInputWhileWaiting);
    endProgress();
    connect(ui->btn8, &QPushButton::clicked, this, &UpdatePage::btn8Click);
    connect(ui->btn9, &QPushButton::clicked, this, &UpdatePage::btn9Click);
    connect(ui->btn_auto_update, &QPushButton::clicked, this, &UpdatePage::btn_auto_updateClick);
}

UpdatePage::~UpdatePage() = default;

QString UpdatePage::messageOf(const char* key) const {
    return SFunc::Language_Msg(ctx_.mainWindow(), ctx_.language(), QString::fromLatin1(key));
}

void UpdatePage::btn8Click() {
    guarded([this] {
        QFileDialog dlgOpen1(ctx_.mainWindow());
        dlgOpen1.setObjectName(QStringLiteral("dlgOpen1"));
        dlgOpen1.setFileMode(QFileDialog::ExistingFile);
        dlgOpen1.setNameFilter(fileFilter("file_filter_all", QStringLiteral("*")));
        if (dlgOpen1.exec() != QDialog::Accepted || dlgOpen1.selectedFiles().isEmpty()) return;
        ui->edt_filename->setText(QDir::toNativeSeparators(dlgOpen1.selectedFiles().first()));
    });
}

void UpdatePage::btn9Click() {
    guarded([this] { localUpdate(); });
}

void UpdatePage::localUpdate() {
    if (!ctx_.isReady()) return;
    if (ctx_.ctype() == lumo::kWayMqtt) {
        SFunc::MSGDLG(SFunc::kPlain, QString(), messageOf("msg022"));
        return;
    }
    if (!lumo::confirmSetting(ctx_, "msg013")) return;
    const QString path = ui->edt_filename->text();
    const QString name = deviceFileName(path);
    if (path.isEmpty()) return lumo::showInfo(ctx_, "msg014");
    QFile file;
    const lumo::FileOpening opening = lumo::openRegularFile(file, path);
    if (opening.outcome == lumo::FileOpening::Missing) return lumo::showInfo(ctx_, "msg015");
    if (!opening.opened()) throw lumo::Error(opening.message);

    const QByteArray data = readWhole(file, path);
    const int32_t sum =
        lumo::get_crc(reinterpret_cast<const uint8_t*>(data.constData()), int32_t(data.size()));

    lumo::ComPacket& com = ctx_.com();
    QByteArray reply;
    com.set_update(ctx_.ctype(), reply, name, int32_t(data.size()), sum);
    if (const char* failure = failureMessage(reply)) return lumo::showInfo(ctx_, failure);

    startProgress(name, false);
    const auto done = qScopeGuard([this] { endProgress(); });
    com.setProgress([this](qint64 sent, qint64 total) { showProgress(sent, total); });
    const auto unhook = qScopeGuard([&com] { com.setProgress({}); });
    reply.clear();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    com.update_sendfile(ctx_.ctype(), reply, buffer);
    const char* failure = failureMessage(reply);
    lumo::showInfo(ctx_, failure ? failure : "msg017");
}

void UpdatePage::btn_auto_updateClick() {
    guarded([this] {
        try {
            onlineUpdate();
        } catch (const lumo::UpdateInfoError& e) {
            SFunc::MSGDLG(SFunc::kPlain, QString(), errorText(e));
        }
    });
}

void UpdatePage::onlineUpdate() {
    // The firmware routines cannot reach a device known only by its MQTT identifier.
    if (ctx_.ctype() == lumo::kWayMqtt) {
        SFunc::MSGDLG(SFunc::kPlain, QString(), messageText(lumo::Message("upd_online_mqtt")));
        return;
    }
    // Before anything is downloaded for a print server that is not there.
    if (ctx_.isReady()) ctx_.requireDevice();
    ui->mmo_http->clear();
    lumo::UpdateClient client(lumo::UpdateServerSettings::from(ctx_.config()));
    const auto cancel = connect(ui->btn_cancel, &QPushButton::clicked, &client,
                                &lumo::UpdateClient::cancel);
    const auto done = qScopeGuard([this, cancel] {
        disconnect(cancel);
        endProgress();
    });
    lumo::ComPacket& com = ctx_.com();
    com.setProgress([this](qint64 sent, qint64 total) { showProgress(sent, total); });
    const auto unhook = qScopeGuard([&com] { com.setProgress({}); });

    lumo::OnlineUpdateHooks hooks;
    hooks.log = [this](const lumo::Message& line) { writeLog(line); };
    hooks.confirm = [this](const QStringList& names) { return confirmFiles(names); };
    hooks.isReady = [this] { return ctx_.isReady(); };
    hooks.downloadProgress = [this](qint64 got, qint64 total) { showProgress(got, total); };
    // A server that never answers would otherwise hold the page with no way out but the limit.
    hooks.fetching = [this, server = client.settings().infoUrl().authority()] {
        showProgressRow(lumo::Message("upd_progress_info", {server}), true);
    };
    hooks.stage = [this](const QString& name, bool downloading) {
        startProgress(name, downloading);
    };
    lumo::OnlineUpdate(com, ctx_.ctype(), client, std::move(hooks)).run();
}

void UpdatePage::writeLog(const lumo::Message& line) {
    ui->mmo_http->appendPlainText(messageText(line));
    ui->mmo_http->verticalScrollBar()->setValue(ui->mmo_http->verticalScrollBar()->maximum());
    lumo::letEventsRun();
}

bool UpdatePage::confirmFiles(const QStringList& names) {
    endProgress();  // the information has come; nothing is in progress while the user decides
    const QString text =
        messageText(lumo::Message("upd_question", {names.join(QStringLiteral(", "))}));
    return SFunc::MSGDLG(SFunc::kQuestion, QString(), text) == SFunc::kOk;
}

void UpdatePage::startProgress(const QString& name, bool downloading) {
    progressName_ = name;
    downloading_ = downloading;
    showProgressRow(lumo::Message(downloading ? "upd_progress_download" : "upd_progress_send",
                                  {name, "0", "?"}),
                    downloading);
}

void UpdatePage::showProgressRow(const lumo::Message& text, bool cancellable) {
    ui->pgb_progress->setRange(0, 0);  // busy until the first figures come
    ui->lbl_progress->setText(messageText(text));
    ui->lbl_progress->show();
    ui->pgb_progress->show();
    ui->btn_cancel->show();
    ui->btn_cancel->setEnabled(cancellable);
    sinceRepaint_.start();
    lumo::letEventsRun();
}

void UpdatePage::showProgress(qint64 done, qint64 total) {
    // Firmware files are announced with a 32-bit size, so the byte counts fit the bar.
    const int max = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    if (ui->pgb_progress->maximum() != max) ui->pgb_progress->setRange(0, max);
    const int value = int(std::min<qint64>(done, max));
    if (value < max && value - ui->pgb_progress->value() < max / 1000) return;
    // A progress bar repaints at once for every new percentage or pixel; it is drawn with the
    // window's next repaint instead, which keeps the bar's cost off the transfer.
    ui->pgb_progress->setUpdatesEnabled(false);
    ui->pgb_progress->setValue(value);
    ui->pgb_progress->setUpdatesEnabled(true);
    if (sinceRepaint_.elapsed() < lumo::kRepaintSliceMs && done < total) return;
    ui->lbl_progress->setText(messageText(
        lumo::Message(downloading_ ? "upd_progress_download" : "upd_progress_send",
                      {progressName_, QString::number(done / 1024), QString::number(total / 1024)})));
    sinceRepaint_.restart();
    lumo::letEventsRun();
}

void UpdatePage::endProgress() {
    ui->lbl_progress->hide();
    ui->pgb_progress->hide();
    ui->btn_cancel->hide();
    ui->pgb_progress->setRange(0, 100);
    ui->pgb_progress->setValue(0);
}
