#pragma once

#include <QByteArray>
#include <QTcpServer>

class ScreenStage;

// A tiny HTTP responder on 127.0.0.1 for the settings screens: answers every
// request with one fixed status and body, so a page can show a fetched model
// list or a refused key without any real service.
class ScreenModelServer : public QTcpServer
{
    Q_OBJECT

public:
    ScreenModelServer(int status, QByteArray body, QObject *parent = nullptr);

    // "http://127.0.0.1:<port>"
    QString address() const;

    // What a picture shows in place of a loopback server's address. The
    // server listens on whatever port is free (anything may hold a fixed one
    // on a build machine); the stage writes this over its address just
    // before the grab, so the picture is the same on every run.
    static inline const QString kPicturedAddress = QStringLiteral("http://127.0.0.1:11435");
    // Listens on a free loopback port and has the stage picture its address as kPicturedAddress.
    static void listenForPicture(QTcpServer &server, ScreenStage &stage);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    int m_status;
    QByteArray m_body;
};
