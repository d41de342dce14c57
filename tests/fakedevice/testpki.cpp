/*
 * Builds, in one folder, the test certificates that a fake device and its clients use, by running
 * the openssl command line tool. TestPki::generate fills its path members first. It keeps the
 * folder unchanged when all nine files exist and the five checked certificates each have more than
 * a day left. Otherwise it writes the config from opensslConfig, makes a self-signed CA, issues
 * the server and two client sets through issue, and adds an expired and a self-signed server
 * certificate that reuse the server key. Each openssl step goes through openssl(), and the first
 * failure ends the chain with *error set; at the end the CA key, the requests and the CA database
 * files are deleted.
 */
#include "fakedevice.h"
#include "testwaits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>

namespace fake {

namespace {
// Days that each generated certificate and the CA stay valid; usable() asks for more than one day
// left, so a set is remade once it is 29 days old.
constexpr int ValidDays = 30;
// Server certificate names: every address a test program may take.
constexpr int FirstLoopbackHost = 1;
// Every 127.0.0.N from 1 to 254 goes into the server certificate's subjectAltName, so a device
// started on any TestHost address matches it.
constexpr int LastLoopbackHost = 254;

// Written into the folder and passed by this relative name, since every openssl run has the folder
// as its working directory.
const char ConfigName[] = "openssl.cnf";

// The req and dn sections give the subject. ca_ext, server_ext, client_ext and unnamed_server_ext
// are chosen per run with -extensions. The ca and test_ca sections serve only the `openssl ca`
// run, with its index and serial files relative to the folder.
QByteArray opensslConfig()
{
    QByteArray config =
        "[req]\n"
        "distinguished_name = dn\n"
        "prompt = no\n"
        "[dn]\n"
        "CN = fake\n"
        "[ca_ext]\n"
        "basicConstraints = critical,CA:TRUE\n"
        "keyUsage = critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier = hash\n"
        "[server_ext]\n"
        "basicConstraints = CA:FALSE\n"
        "keyUsage = critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage = serverAuth\n"
        "authorityKeyIdentifier = keyid\n"
        "subjectAltName = @alt\n"
        "[client_ext]\n"
        "basicConstraints = CA:FALSE\n"
        "keyUsage = critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage = clientAuth\n"
        "authorityKeyIdentifier = keyid\n"
        // Devices are reached by address and their certificates name none.
        "[unnamed_server_ext]\n"
        "basicConstraints = CA:FALSE\n"
        "keyUsage = critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage = serverAuth\n"
        // Only the CA command can set a validity in the past.
        "[ca]\n"
        "default_ca = test_ca\n"
        "[test_ca]\n"
        "database = ca-index.txt\n"
        "new_certs_dir = .\n"
        "serial = ca-serial.txt\n"
        "default_md = sha256\n"
        "policy = any_policy\n"
        "unique_subject = no\n"
        "[any_policy]\n"
        "commonName = supplied\n"
        "[alt]\n"
        "DNS.1 = localhost\n";
    for (int n = FirstLoopbackHost; n <= LastLoopbackHost; ++n)
        config += "IP." + QByteArray::number(n) + " = 127.0.0." + QByteArray::number(n) + '\n';
    return config;
}

// Returns true only when openssl exits normally with code 0 within ProcessWaitMs. On failure,
// *error (when given) gets the subcommand from arguments[0], Qt's process error and the tool's
// merged output.
bool openssl(const QString &dir, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // stderr joins stdout, so readAll() in the error text also holds openssl's own messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForStarted fails when no openssl program can be run, and the condition then stops before
    // waiting for an end.
    if (!process.waitForStarted() || !process.waitForFinished(ProcessWaitMs)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("openssl %1 failed: %2 %3")
                         .arg(arguments.value(0), process.errorString(),
                              QString::fromLocal8Bit(process.readAll()).trimmed());
        }
        return false;
    }
    return true;
}

// A path counts only when its first certificate expires more than a day from now; a missing or
// unreadable file yields no certificates and so false.
bool usable(const QString &certFile)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certFile);
    return !certs.isEmpty() && certs.first().expiryDate() > QDateTime::currentDateTime().addDays(1);
}

// A key and a CSR, then the certificate signed by the CA.
bool issue(const QString &dir, const QString &name, const QString &subject, const QString &extensions,
           int serial, QString *error)
{
    // Two runs, the second only after the first succeeded. req makes an unencrypted 2048-bit RSA
    // key name-key.pem and a request name.csr. x509 then signs that request with ca.pem and
    // ca-key.pem under the given serial and config section, writing name-cert.pem.
    const QString cfg = QString::fromLatin1(ConfigName);
    return openssl(dir, {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), cfg,
                         QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                         QStringLiteral("-keyout"), name + QStringLiteral("-key.pem"), QStringLiteral("-out"),
                         name + QStringLiteral(".csr"), QStringLiteral("-subj"), subject},
                   error)
        && openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca-key.pem"), QStringLiteral("-set_serial"),
                         QString::number(serial), QStringLiteral("-days"), QString::number(ValidDays),
                         QStringLiteral("-sha256"), QStringLiteral("-extfile"), cfg, QStringLiteral("-extensions"),
                         extensions, QStringLiteral("-out"), name + QStringLiteral("-cert.pem")},
                   error);
}

// The server key again, under a certificate that expired long ago and one
// that only itself vouches for; like a device's, neither names an address.
bool issueUnusableServerCerts(const QString &dir, QString *error)
{
    // Needs server-key.pem from the earlier server issue. The ca command wants an index file, here
    // emptied, and a serial file, here set to 10, which also names the copy it leaves as 10.pem.
    // Both are truncated, so a rerun starts from the same state.
    const QString cfg = QString::fromLatin1(ConfigName);
    QFile index(QDir(dir).filePath(QStringLiteral("ca-index.txt")));
    QFile serial(QDir(dir).filePath(QStringLiteral("ca-serial.txt")));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate) || !serial.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || serial.write("10\n") < 0) {
        if (error)
            *error = QStringLiteral("cannot write the CA database in %1").arg(dir);
        return false;
    }
    index.close();
    serial.close();
    // Three runs in order: a new request for the existing server key, the ca command signing it
    // for a fixed past period with unnamed_server_ext, and req -x509 self-signing that same key.
    // Neither result carries server_ext's subjectAltName.
    return openssl(dir, {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), cfg,
                         QStringLiteral("-key"), QStringLiteral("server-key.pem"), QStringLiteral("-out"),
                         QStringLiteral("expired.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=fake-device")},
                   error)
        && openssl(dir, {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                         QStringLiteral("-config"), cfg, QStringLiteral("-cert"), QStringLiteral("ca.pem"),
                         QStringLiteral("-keyfile"), QStringLiteral("ca-key.pem"), QStringLiteral("-in"),
                         QStringLiteral("expired.csr"), QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
                         QStringLiteral("-enddate"), QStringLiteral("20200201000000Z"), QStringLiteral("-extfile"), cfg,
                         QStringLiteral("-extensions"), QStringLiteral("unnamed_server_ext"), QStringLiteral("-out"),
                         QStringLiteral("server-expired-cert.pem")},
                   error)
        && openssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"),
                         QStringLiteral("-config"), cfg, QStringLiteral("-extensions"),
                         QStringLiteral("unnamed_server_ext"), QStringLiteral("-key"), QStringLiteral("server-key.pem"),
                         QStringLiteral("-sha256"), QStringLiteral("-days"), QString::number(ValidDays),
                         QStringLiteral("-subj"), QStringLiteral("/CN=fake-device"), QStringLiteral("-out"),
                         QStringLiteral("server-selfsigned-cert.pem")},
                   error);
}
}

// The path members are filled before any check, so they hold valid paths whether an old set is
// reused, a new one is made, or a step fails.
bool TestPki::generate(const QString &directory, QString *error)
{
    QDir d(directory);
    if (!d.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(directory);
        return false;
    }
    // Kept absolute because every openssl run uses it as the working directory.
    dir = d.absolutePath();
    caCert = d.filePath(QStringLiteral("ca.pem"));
    serverCert = d.filePath(QStringLiteral("server-cert.pem"));
    serverKey = d.filePath(QStringLiteral("server-key.pem"));
    expiredServerCert = d.filePath(QStringLiteral("server-expired-cert.pem"));
    selfSignedServerCert = d.filePath(QStringLiteral("server-selfsigned-cert.pem"));
    clientCert[0] = d.filePath(QStringLiteral("client0-cert.pem"));
    clientKey[0] = d.filePath(QStringLiteral("client0-key.pem"));
    // Set 1's certificate path names a file holding several certificates, built at the end from
    // client1-cert.pem.
    clientCert[1] = d.filePath(QStringLiteral("client1-certs.pem"));
    clientKey[1] = d.filePath(QStringLiteral("client1-key.pem"));

    // Keys are slow to make: a complete, still valid set in the folder is kept.
    const QStringList all{caCert, serverCert, serverKey, expiredServerCert, selfSignedServerCert,
                          clientCert[0], clientKey[0], clientCert[1], clientKey[1]};
    // expiredServerCert is left out of the validity check because it is expired by design; it and
    // the keys only need to exist. ca-key.pem is not required, as each run removes it.
    bool complete = usable(caCert) && usable(serverCert) && usable(selfSignedServerCert) && usable(clientCert[0])
        && usable(clientCert[1]);
    for (const QString &f : all)
        complete = complete && QFile::exists(f);
    if (complete)
        return true;

    // The config is only written when the set is remade, and it is deleted again at the end.
    QFile config(d.filePath(QString::fromLatin1(ConfigName)));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(opensslConfig()) < 0) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(config.fileName());
        return false;
    }
    config.close();

    const QString cfg = QString::fromLatin1(ConfigName);
    // Order matters: the CA must exist before issue signs with it, and the server key must exist
    // before issueUnusableServerCerts reuses it. Serials 2, 3 and 4 keep the three issued
    // certificates apart.
    if (!openssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), cfg,
                       QStringLiteral("-extensions"), QStringLiteral("ca_ext"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-sha256"),
                       QStringLiteral("-keyout"), QStringLiteral("ca-key.pem"), QStringLiteral("-out"),
                       QStringLiteral("ca.pem"), QStringLiteral("-days"), QString::number(ValidDays),
                       QStringLiteral("-subj"), QStringLiteral("/CN=Fake device test CA")},
                 error)
        || !issue(dir, QStringLiteral("server"), QStringLiteral("/CN=fake-device"), QStringLiteral("server_ext"),
                  2, error)
        || !issue(dir, QStringLiteral("client0"), QStringLiteral("/CN=fake client set 0"),
                  QStringLiteral("client_ext"), 3, error)
        || !issue(dir, QStringLiteral("client1"), QStringLiteral("/CN=fake client set 1"),
                  QStringLiteral("client_ext"), 4, error)
        || !issueUnusableServerCerts(dir, error))
        return false;

    // Set 1's file carries the client certificate first, then the CA.
    QFile single(d.filePath(QStringLiteral("client1-cert.pem")));
    QFile ca(caCert);
    QFile chain(clientCert[1]);
    // client1-cert.pem from issue, followed by ca.pem, make up clientCert[1]; the
    // single-certificate file is removed once the chain is written.
    if (!single.open(QIODevice::ReadOnly) || !ca.open(QIODevice::ReadOnly)
        || !chain.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || chain.write(single.readAll() + ca.readAll()) < 0) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(clientCert[1]);
        return false;
    }
    chain.close();
    single.remove();

    // Only what the device and its clients use stays behind.
    for (const QString &f : {QStringLiteral("ca-key.pem"), QStringLiteral("server.csr"), QStringLiteral("client0.csr"),
                             QStringLiteral("client1.csr"), QStringLiteral("expired.csr"), cfg})
        d.remove(f);
    // What the CA command keeps of its own.
    for (const QString &f : d.entryList({QStringLiteral("ca-index.txt*"), QStringLiteral("ca-serial.txt*"),
                                         QStringLiteral("10.pem")}, QDir::Files))
        d.remove(f);
    // Without ca-key.pem nothing more can be signed under this CA, so a set that fails the check
    // is always remade from a new CA. The wildcards also catch the files the ca command writes
    // next to its index and serial.
    return true;
}

} // namespace fake
