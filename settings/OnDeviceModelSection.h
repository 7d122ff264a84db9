#pragma once

#include <QWidget>

class ModelDownloadManager;
class ModelDownloadRow;

// Below the engine cards while the on-device engine is chosen: what it runs
// (the language model on llama.cpp, on the CPU), what it needs, and the
// model's download row.
class OnDeviceModelSection : public QWidget
{
    Q_OBJECT

public:
    explicit OnDeviceModelSection(ModelDownloadManager &downloads, QWidget *parent = nullptr);

    ModelDownloadRow *downloadRow() const { return m_row; }

private:
    ModelDownloadRow *m_row;
};
