#ifndef CLIENTCERTIFICATES_H
#define CLIENTCERTIFICATES_H

#include <QString>

// Devices accept one of this many client certificate sets, chosen by index.
constexpr int ClientCertificateSetCount = 2;

// Installation material for HTTPS device commands: the files are named in
// "setting.ini" (group "ssl") and never carried by the program.
struct ClientCertificateFiles
{
    QString certificate[ClientCertificateSetCount];   // PEM; the first certificate in the file is used
    QString privateKey[ClientCertificateSetCount];    // unencrypted PEM RSA key
    QString deviceCaFile;                             // optional: when set, the device must chain to it
};

void setClientCertificateFiles(const ClientCertificateFiles &files);
ClientCertificateFiles clientCertificateFiles();

#endif // CLIENTCERTIFICATES_H
