#pragma once
// SHA-256 over bytes as they come: the content hashes the records and the results' JSON
// give of videos and outputs. Through OpenSSL's libcrypto where the build has it (which
// uses the processor's SHA instructions: an hour's video and tables hash in a fraction of
// the time), else through Qt's own; the digest is the same either way.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The digest in lower-case hex (64 characters); the hash then starts anew.
    QString hex();

    // The hex digest of `bytes`.
    static QString of(QByteArrayView bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
