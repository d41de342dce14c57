#ifndef CLIENTCERTIFICATES_H
#define CLIENTCERTIFICATES_H

#include <QString>

// Installation material for HTTPS device commands: the files are named in
// "setting.ini" (group "ssl") and never carried by the program.
struct ClientCertificateFiles
{
    QString certificate[2];   // PEM; the first certificate in the file is used
    QString privateKey[2];    // unencrypted PEM RSA key
    QString deviceCaFile;     // optional: when set, the device must chain to it
};

void setClientCertificateFiles(const ClientCertificateFiles &files);
ClientCertificateFiles clientCertificateFiles();

#endif // CLIENTCERTIFICATES_H
