// The catalogue's identity kept across its starts: read back as written, in files only the
// user may read, and not taken when another user may have read it or it is damaged.
#include "tools/demo-catalogue/CatalogueState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <functional>
#include <string>

#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"
#include "testing/network/TestCertificates.h"

namespace {

LensFetch::DemoCatalogue::Identity newIdentity() {
    const QuorTesting::TestCertificateAuthority authority(QStringLiteral("Kept CA"));
    const QuorTesting::TestSigningKey key;
    return {authority.certificatePem(), authority.keyPem(), key.keyPem()};
}

class CatalogueState : public ::testing::Test {
protected:
    const QuorTesting::TempFolder home_;
    const std::string folder_ = home_.file("state/demo-catalogue");
    const QString state_ = QString::fromStdString(folder_);
};

TEST_F(CatalogueState, TheNextStartReadsTheSameIdentityAndPortFromFilesOfTheUserOnly) {
    EXPECT_FALSE(DemoCatalogue::readState(state_).identity);          // a first start: nothing kept,
    EXPECT_TRUE(DemoCatalogue::readState(state_).problem.isEmpty());  // and nothing wrong
    const LensFetch::DemoCatalogue::Identity identity = newIdentity();
    QString error;
    {
        const QuorTesting::ScopedUmask open(0);  // whatever the umask
        ASSERT_TRUE(DemoCatalogue::writeState(state_, identity, 43123, error)) << error.toStdString();
    }
    EXPECT_EQ(QuorTesting::fileMode(folder_), 0700);
    for (const char* name : {"authority.pem", "authority-key.pem", "signing-key.pem", "port"})
        EXPECT_EQ(QuorTesting::fileMode(folder_ + "/" + name), 0600) << name;

    const DemoCatalogue::KeptState kept = DemoCatalogue::readState(state_);
    ASSERT_TRUE(kept.identity) << kept.problem.toStdString();
    EXPECT_EQ(kept.port, 43123);
    // The same authority and the same signing key, made again from the files.
    const QuorTesting::TestCertificateAuthority authority(kept.identity->authorityCertificate,
                                                          kept.identity->authorityKey);
    EXPECT_EQ(authority.certificatePem(), identity.authorityCertificate);
    EXPECT_EQ(QuorTesting::TestSigningKey(kept.identity->signingKey).publicKeyBase64(),
              QuorTesting::TestSigningKey(identity.signingKey).publicKeyBase64());
}

TEST_F(CatalogueState, KeysAnotherUserMayHaveReadOrThatAreDamagedAreNotTaken) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> spoil;
        const char* said;
    };
    const std::vector<Case> cases{
        {"a key readable by others",
         [](const std::string& folder) { ::chmod((folder + "/signing-key.pem").c_str(), 0644); },
         "may be read by other users"},
        {"the folder open to others", [](const std::string& folder) { ::chmod(folder.c_str(), 0755); },
         "may be read by other users"},
        {"a key file replaced by a link",
         [](const std::string& folder) {
             const std::string key = folder + "/authority-key.pem";
             ::rename(key.c_str(), (key + ".moved").c_str());
             ::symlink((key + ".moved").c_str(), key.c_str());
         },
         "no regular file"},
        {"a damaged key",
         [](const std::string& folder) {
             QFile file(QString::fromStdString(folder + "/authority-key.pem"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
         },
         "no private key"},
        {"the authority's key as the signing key",
         [](const std::string& folder) {
             QFile::remove(QString::fromStdString(folder + "/signing-key.pem"));
             QFile::copy(QString::fromStdString(folder + "/authority-key.pem"),
                         QString::fromStdString(folder + "/signing-key.pem"));
         },
         "not on P-384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_TRUE(DemoCatalogue::writeState(state_, newIdentity(), 43123, error)) << error.toStdString();
        c.spoil(folder_);
        const DemoCatalogue::KeptState kept = DemoCatalogue::readState(state_);
        EXPECT_FALSE(kept.identity);
        EXPECT_TRUE(kept.problem.contains(QLatin1String(c.said))) << kept.problem.toStdString();
        // Written again, the folder is the user's only once more and its keys are taken.
        ::chmod(folder_.c_str(), 0700);
        QFile::remove(state_ + "/authority-key.pem");
        ASSERT_TRUE(DemoCatalogue::writeState(state_, newIdentity(), 43123, error)) << error.toStdString();
        EXPECT_TRUE(DemoCatalogue::readState(state_).identity) << c.name;
    }
}

}  // namespace
