#include "platform/sha256.h"

#if defined(TOLVANE_OPENSSL)
#include <openssl/evp.h>
#else
#include <QCryptographicHash>
#endif

#include <new>

#if defined(TOLVANE_OPENSSL)
struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State()
    {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

void Sha256::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_state->ctx, bytes.data(), size_t(bytes.size()));
}

QString Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_state->ctx, digest, &n);
    EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(n)).toHex());
}
#else
struct Sha256::State {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

void Sha256::add(QByteArrayView bytes)
{
    m_state->hash.addData(bytes);
}

QString Sha256::hex()
{
    const QString h = QString::fromLatin1(m_state->hash.result().toHex());
    m_state->hash.reset();
    return h;
}
#endif

Sha256::~Sha256() = default;

QString Sha256::of(QByteArrayView bytes)
{
    Sha256 h;
    h.add(bytes);
    return h.hex();
}
