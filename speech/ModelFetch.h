#pragma once

#include <QString>

#include "speech/DownloadableModel.h"
#include "speech/TranscriptionError.h"

// Lets an engine fetch its missing model the way the screens do: through the
// shared download manager on the GUI thread, into the place it loads from.
namespace ModelFetch {

// Whether the model is at `path`. For a model of one file, `path` is that
// file, and any file there counts (one put there by hand is loaded as it
// is). For a model of several files, `path` is the folder holding them, and
// each must be complete in it (DownloadMarker): a folder whose download
// stopped half-way is not the model.
bool isAt(DownloadableModel model, const QString &path);

// Called on a worker thread (never the GUI thread, whose event loop runs the
// download). Returns at once when the model is at `path` (isAt); otherwise
// starts (or joins) the model's download and waits for it. Empty when the
// model is there afterwards, else why it is not. Cancelling stops the wait,
// not the download.
QString ensureDownloaded(DownloadableModel model, const QString &path, const CancelCheck &cancelled);
// The same for a model kept where the download manager puts it, its files
// possibly in several repository folders (ModelLocations::isModelPresent).
QString ensureDownloaded(DownloadableModel model, const CancelCheck &cancelled);

} // namespace ModelFetch
