// Where the broker password is looked up and kept: the environment before the file, and a
// config.ini holding it readable by its owner only.
#include "mqtt_secret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "ini.h"

using namespace lumo;

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kAllBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A user no keychain has an entry for, so the lookup comes down to the environment and file.
Config configWithFilePassword(const QString& password) {
    Config c;
    c.mqttUser = QStringLiteral("test-%1").arg(::getpid());
    c.mqttHost = QStringLiteral("127.0.0.1");
    c.mqttFilePassword = password;
    return c;
}

class EnvPassword {
public:
    explicit EnvPassword(const QByteArray& value) { qputenv(kMqttPasswordEnv, value); }
    ~EnvPassword() { qunsetenv(kMqttPasswordEnv); }
};

TEST(MqttPassword, TheEnvironmentComesBeforeTheFile) {
    const Config c = configWithFilePassword(QStringLiteral("from-file"));
    {
        EnvPassword env("from-env");
        EXPECT_EQ(mqttPassword(c), QStringLiteral("from-env"));
    }
    EXPECT_EQ(mqttPassword(c), QStringLiteral("from-file"));
}

TEST(MqttPassword, KeptInConfigIniItIsReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[system]\nlanguage=CHS\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    Config c = configWithFilePassword({});
    if (storeMqttPassword(c, path, QStringLiteral("pw=with;odd chars")) != SecretPlace::ConfigFile)
        GTEST_SKIP() << "a keychain runs here; the file is not used";
    EXPECT_EQ(QFile::permissions(path) & kAllBits, kOwnerOnly);
    c = Config::load(path);
    EXPECT_EQ(c.mqttFilePassword, QStringLiteral("pw=with;odd chars"));
    EXPECT_EQ(c.language, QStringLiteral("CHS"));  // the rest of the file is kept

    clearMqttPassword(c, path);
    EXPECT_FALSE(IniFile::load(path).hasKey(QStringLiteral("mqtt"), QStringLiteral("password")));
    EXPECT_EQ(QFile::permissions(path) & kAllBits, kOwnerOnly);
}

TEST(MqttPassword, ARewriteWithoutTheFlagKeepsAnOwnerOnlyFileSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    IniFile ini;
    ini.setValue(QStringLiteral("mqtt"), QStringLiteral("password"), QStringLiteral("pw"));
    ASSERT_TRUE(ini.save(path, true));
    ini.setValue(QStringLiteral("system"), QStringLiteral("language"), QStringLiteral("ENG"));
    ASSERT_TRUE(ini.save(path));  // the window saving its language
    EXPECT_EQ(QFile::permissions(path) & kAllBits, kOwnerOnly);
}

}  // namespace
