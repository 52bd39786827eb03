#pragma once

#include "support/imap/DovecotServer.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QThread;

namespace kx::test {

class TokenCheckerWorker;

// A small OAuth 2 token introspection service on 127.0.0.1 (its own thread), for a Dovecot that
// takes XOAUTH2 and OAUTHBEARER: the one token it knows is active for the user "kx".
class TokenChecker
{
public:
    explicit TokenChecker(QByteArray token);
    ~TokenChecker();
    TokenChecker(const TokenChecker&) = delete;
    TokenChecker& operator=(const TokenChecker&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // A test Dovecot that asks this service for tokens.
    [[nodiscard]] DovecotServer::Options dovecotOptions() const;

private:
    std::unique_ptr<QThread> m_thread;
    TokenCheckerWorker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace kx::test
