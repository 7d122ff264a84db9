#pragma once

#include <QTranslator>

// The singular of the program's counted texts: tr("%n speakers", nullptr, n)
// reads "1 speaker" for one. Qt chooses a text's form by n only through a
// translator, and the program's English needs no other translation, so this
// one holds just the singular of each "%n" text.
class Plurals : public QTranslator
{
    Q_OBJECT

public:
    // Installs the one translator on the running application, once.
    static void install();
    // `text` (a "%n" text of the table) for `n`, "%n" replaced: the same as
    // tr() with the translator installed, for code that has no tr() of its own.
    static QString counted(const char *text, int n);

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    using QTranslator::QTranslator;
};
