/*
 * Derives PBKDF2 keys from entered codes and compares them with hash texts held in the settings or
 * built in below. A check runs from stored() through opens() and matches(), which parses the text
 * and derives a key again with that text's own salt and iteration count. In the other direction,
 * make() builds a text that store() can save. Nothing here keeps state between calls.
 */
#include "info/accesscode.h"

#include "platform/settingsstore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace clave {

namespace {

const QString Scheme = QStringLiteral("pbkdf2-sha256");
// parse() accepts only keys of exactly this length, so changing it invalidates every hash text
// already saved. The salt length below governs new salts only; parse() takes any that is not
// empty.
constexpr int KeyBytes = 32;
constexpr int SaltBytes = 16;

// As delivered: the hashes of the two codes the program has always opened with. Only the hashes are
// here; a user replaces either one in the settings file.
const char* const Delivered[2] = {
    "pbkdf2-sha256$200000$fGdThr3yCcNY478C8zsg1g==$EfekK4G8nM/ZORyPrRGG0ZhimQeJ/yEF4GOJf+TvSH0=",
    "pbkdf2-sha256$200000$906zk+er8haeTMqDEtLSPg==$91iARZiq/k3WA5Qu/JWle5qDUHRm8EdoKhiIRYZUz+0=",
};

QByteArray derive(const QString& code, const QByteArray& salt, int iterations)
{
    const QByteArray secret = code.toUtf8();
    QByteArray key(KeyBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), KeyBytes, reinterpret_cast<unsigned char*>(key.data()));
    // An empty array marks failure, which matches() detects by its length.
    return ok == 1 ? key : QByteArray();
}

}  // namespace

QString make(const QString& code, const QByteArray& salt, int iterations)
{
    return Scheme + u'$' + QString::number(iterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$'
           + QString::fromLatin1(derive(code, salt, iterations).toBase64());
}

QString make(const QString& code, int iterations)
{
    QByteArray salt(SaltBytes, '\0');
    // Without random bytes the result is a null string, which parse() rejects because it does not
    // split into four parts.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1)
        return QString();
    return make(code, salt, iterations);
}

std::optional<Hash> parse(const QString& text)
{
    // The dollar sign is not in the Base64 alphabet, so a well-formed text always gives four
    // parts: scheme, count, salt, key.
    const QStringList parts = text.trimmed().split(u'$');
    if (parts.size() != 4 || parts.at(0) != Scheme)
        return std::nullopt;
    bool number = false;
    Hash hash;
    hash.iterations = parts.at(1).toInt(&number);
    if (!number || hash.iterations < MinIterations || hash.iterations > MaxIterations)
        return std::nullopt;
    const auto decode = [](const QString& part) {
        // The abort option makes a stray character fail the decoding; by default Qt would skip it
        // and return other bytes.
        return QByteArray::fromBase64Encoding(part.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto salt = decode(parts.at(2));
    const auto key = decode(parts.at(3));
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != KeyBytes)
        return std::nullopt;
    hash.salt = salt.decoded;
    hash.key = key.decoded;
    return hash;
}

bool matches(const QString& code, const QString& hashText)
{
    const std::optional<Hash> hash = parse(hashText);
    if (!hash)
        return false;
    const QByteArray key = derive(code, hash->salt, hash->iterations);
    // The length is tested first because the comparison reads 32 bytes from both sides, and a
    // failed derivation has none.
    return key.size() == KeyBytes && CRYPTO_memcmp(key.constData(), hash->key.constData(), KeyBytes) == 0;
}

QString section()
{
    return QStringLiteral("Acceso");
}

QString key(int which)
{
    return QStringLiteral("Clave%1").arg(which);
}

QString stored(const SettingsStore& settings, int which)
{
    // Any number other than 1 or 2 gets an empty fallback, which also keeps the array index in
    // range.
    const QString delivered = (which == 1 || which == 2) ? QString::fromLatin1(Delivered[which - 1]) : QString();
    return settings.read(QStringLiteral("TRAVOLEN"), section(), key(which), delivered);
}

void store(SettingsStore& settings, int which, const QString& hashText)
{
    settings.save(QStringLiteral("TRAVOLEN"), section(), key(which), hashText);
}

bool opens(const QString& entered, const QStringList& hashTexts)
{
    // Every hash is tried, so the time taken does not tell which one matched.
    bool open = false;
    // The call stands left of the "or" so that an earlier match cannot short-circuit it.
    for (const QString& hash : hashTexts)
        open = matches(entered, hash) || open;
    return open;
}

bool opens(const QString& entered, const SettingsStore& settings)
{
    return opens(entered, {stored(settings, 1), stored(settings, 2)});
}

}  // namespace clave
