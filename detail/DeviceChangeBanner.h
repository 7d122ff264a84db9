#pragma once

#include "detail/NotesBanner.h"

// Above the notes of a meeting whose audio devices changed while it was
// recorded: the system audio may have gaps.
class DeviceChangeBanner : public NotesBanner
{
    Q_OBJECT

public:
    explicit DeviceChangeBanner(QWidget *parent = nullptr);

    static constexpr const char *kTitle = "Audio devices changed during this recording.";
    static constexpr const char *kBody = "System audio may have small gaps where Bluetooth / mic configuration shifted.";
};
