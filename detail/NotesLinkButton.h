#pragma once

#include "design/PLButton.h"

// A borderless text button in the accent colour (12 pt semibold), such as the
// link to the desktop's settings under a banner's text.
class NotesLinkButton : public PLButton
{
    Q_OBJECT

public:
    explicit NotesLinkButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return 3; }
};
