#pragma once

#include <QMenu>

#include "model/Meeting.h"

class AppState;

// The "Add" pill's menu: move the meeting to a folder, pin or unpin it.
class AddMetaMenu : public QMenu
{
    Q_OBJECT

public:
    AddMetaMenu(AppState &state, const Meeting &meeting, QWidget *parent = nullptr);

    static QString pinText(const Meeting &meeting);
};
