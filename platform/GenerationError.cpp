/*
 * Turns the kind of a failed language-model request into text: caseName() gives the bare
 * identifier, and description() puts it, with the detail, after a sentence for the user. Both
 * switch over the kind without a default, so a new kind needs a branch in each.
 */
#include "platform/GenerationError.h"

QString GenerationError::caseName() const
{
    switch (m_kind) {
    case Kind::decodingFailure:
        return QStringLiteral("decodingFailure");
    case Kind::refusal:
        return QStringLiteral("refusal");
    case Kind::exceededContextWindowSize:
        return QStringLiteral("exceededContextWindowSize");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    // Reached only when the kind matches no case; the result is then a null string.
    return {};
}

QString GenerationError::description() const
{
    QString sentence;
    switch (m_kind) {
    case Kind::decodingFailure:
        sentence = QStringLiteral("The on-device model's reply could not be read");
        break;
    case Kind::refusal:
        sentence = QStringLiteral("The on-device model declined to answer");
        break;
    case Kind::exceededContextWindowSize:
        sentence = QStringLiteral("The request is too long for the on-device model");
        break;
    case Kind::cancelled:
        sentence = QStringLiteral("The on-device model request was cancelled");
        break;
    case Kind::failed:
        sentence = QStringLiteral("The on-device model failed");
        break;
    }
    // Joined with + so that a percent sign in the detail stays literal.
    return sentence + QStringLiteral(" (") + caseName() + QStringLiteral(": ") + m_detail + QStringLiteral(")");
}
