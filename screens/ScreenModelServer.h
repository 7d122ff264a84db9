#pragma once

#include <QByteArray>
#include <QTcpServer>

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

    // Listens on 127.0.0.1 at kPicturedPort, so the address a picture shows is
    // the same on every run (render_screens runs one at a time); on another
    // port, with a warning, when something else holds that one.
    static constexpr quint16 kPicturedPort = 11435;
    static void listenForPicture(QTcpServer &server);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    int m_status;
    QByteArray m_body;
};
