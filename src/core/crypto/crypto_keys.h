#pragma once

#include <QString>

namespace kvr {

// The process-wide key texts of the cloud helpers. Each starts as its build
// default (the CMake cache variables KVR_DEFAULT_API_AES_KEY and
// KVR_DEFAULT_PAN_PASS_KEY); start-up replaces them with the values of the
// settings store. A key text is 32 ASCII letters and digits. Thread-safe.
class CryptoKeys {
public:
    // The key text of cloud request encryption (AesUtils).
    static QString apiAesKey();
    static void setApiAesKey(const QString &keyText);
    // The key source of drive-password tokens (EncryptUtils).
    static QString panPassKey();
    static void setPanPassKey(const QString &keySource);

    static QString defaultApiAesKey();
    static QString defaultPanPassKey();

    // Throws CryptoError unless the text is 32 ASCII letters and digits.
    static void checkKeyText(const QString &keyText);
};

} // namespace kvr
