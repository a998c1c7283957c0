#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsStore;

// The access codes of the credits window. They are kept only as salted PBKDF2-HMAC-SHA256 hashes,
// written as text: "pbkdf2-sha256$<iterations>$<salt in Base64>$<key in Base64>".
namespace clave {

constexpr int DefaultIterations = 200000;
// Past this a hand-edited count would keep the user waiting seconds at every try.
constexpr int MaxIterations = 600000;
constexpr int MinIterations = 1000;

struct Hash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// The hash text of a code, with a fresh random salt.
QString make(const QString& code, int iterations = DefaultIterations);
// The same with a given salt (for known answers).
QString make(const QString& code, const QByteArray& salt, int iterations);

// A hash text taken apart; nothing for a text that is not one, or whose count is out of range.
std::optional<Hash> parse(const QString& text);

// Whether the code is the one behind the hash text, compared whole and exactly (case counts,
// nothing trimmed) and in constant time. A malformed hash matches nothing.
bool matches(const QString& code, const QString& hashText);

// Where the two codes live in the settings: application "TRAVOLEN", this section, keys Clave1 and Clave2.
QString section();
QString key(int which);
// The hash text of code 1 or 2: the settings' value, or the delivered one.
QString stored(const SettingsStore& settings, int which);
// Writes a code's hash text into the settings.
void store(SettingsStore& settings, int which, const QString& hashText);

// The reveal rule: whether the entered text is either access code.
bool opens(const QString& entered, const QStringList& hashTexts);
bool opens(const QString& entered, const SettingsStore& settings);

}  // namespace clave
