#include "mqtt_secret.h"

#include <qt6keychain/keychain.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include "errors.h"
#include "ini.h"
#include "local_wait.h"

namespace lumo {

namespace {

const QString kService = QStringLiteral("lumo-config");
const QString kSection = QStringLiteral("mqtt");
const QString kPasswordKey = QStringLiteral("password");
// A locked keychain may ask the user to unlock it; a prompt left alone ends the wait here.
constexpr int kKeychainTimeoutMs = 60000;

QString keychainKey(const Config& c) {
    return QStringLiteral("mqtt/%1@%2").arg(c.mqttUser, c.mqttHost);
}

// The Linux keychain backend answers on GLib's main loop; without it a job would never end.
bool keychainCanAnswer() {
#ifdef Q_OS_LINUX
    const QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    return d && d->inherits("QEventDispatcherGlib");
#else
    return true;
#endif
}

// Runs a keychain job to its end on a local event loop. True when it succeeded.
bool runJob(QKeychain::Job& job, const Config& c) {
    if (!keychainCanAnswer()) return false;
    job.setAutoDelete(false);
    job.setKey(keychainKey(c));
    bool done = false;
    // A look-up may run inside an exchange (after a refused login): input waits as it does.
    ScopedInputDiscard discard;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kKeychainTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!done) loop.exec();
    return done && job.error() == QKeychain::NoError;
}

void writeFilePassword(const QString& configPath, const QString& password) {
    IniFile ini = IniFile::load(configPath);
    // Rewriting a file that was not read would lose what it holds.
    if (!ini.refusal().isEmpty()) throw SettingError(ini.refusal());
    if (password.isEmpty())
        ini.removeKey(kSection, kPasswordKey);
    else if (!ini.setValue(kSection, kPasswordKey, password))
        throw Error("err_value_line_break", {QStringLiteral("[mqtt] password"), configPath});
    if (!ini.save(configPath, true)) throw Error("err_mqtt_password_unwritable", {configPath});
}

}  // namespace

QString mqttPassword(const Config& c) {
    const QString env = qEnvironmentVariable(kMqttPasswordEnv);
    if (!env.isEmpty()) return env;
    QKeychain::ReadPasswordJob job(kService);
    if (runJob(job, c)) return job.textData();
    return c.mqttFilePassword;
}

SecretPlace storeMqttPassword(const Config& c, const QString& configPath, const QString& password) {
    QKeychain::WritePasswordJob job(kService);
    job.setTextData(password);
    if (runJob(job, c)) {
        // A copy left in the file would outlive the one in the keychain.
        if (!c.mqttFilePassword.isEmpty()) writeFilePassword(configPath, {});
        return SecretPlace::Keychain;
    }
    writeFilePassword(configPath, password);
    return SecretPlace::ConfigFile;
}

QString storedMqttPassword(const Config& c, const QString& configPath, SecretPlace place) {
    if (place == SecretPlace::ConfigFile)
        return IniFile::load(configPath).value(kSection, kPasswordKey);
    QKeychain::ReadPasswordJob job(kService);
    return runJob(job, c) ? job.textData() : QString();
}

void clearMqttPassword(const Config& c, const QString& configPath) {
    QKeychain::DeletePasswordJob job(kService);
    runJob(job, c);
    if (IniFile::load(configPath).hasKey(kSection, kPasswordKey)) writeFilePassword(configPath, {});
}

}  // namespace lumo
