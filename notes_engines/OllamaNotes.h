#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "model/MeetingInsights.h"
#include "notes_engines/InsightFailure.h"
#include "notes_engines/OllamaChat.h"
#include "notes_engines/ReplyRoom.h"
#include "notes_engines/SpeakerNameFilter.h"
#include "notes_engines/TokenEstimate.h"
#include "platform/Expected.h"

// The Ollama engine's two operations, worked on a worker thread.
//
// A transcript whose request fits the model's window (the smaller of
// "num_ctx" and the model's own, by the bound of its tokenizer) goes in one
// request. A longer one, or one whose prompt the server cut (its
// "prompt_eval_count" what a cut leaves), is read in parts that each fit:
// the notes through the on-device engine's chunk extraction and synthesis
// with a whole meeting's room (partsRoom), the speaker names
// part by part (the first name for a label wins), the introductions in the
// first part. A reply to a cut prompt is never used: the part is read again
// in smaller parts; when the window left is too small for that, the operation
// fails and says the meeting is longer than the model's window.
namespace OllamaNotes {

// Room kept for the reply of a whole-transcript request: a long meeting's
// notes take 1,500 to 2,500 tokens. Kept beside the prompt's upper bound, it
// lets a one-hour meeting go in one request; the prompt a model counts is
// smaller by a fifth or more, which leaves the reply more room still.
inline constexpr int kNotesReplyTokens = 2560;
inline constexpr int kNamesReplyTokens = 512;
// The fewest tokens a key point takes with its record's syntax: a short
// sentence. The most points a part's reply is asked for never binds before
// its token limit does.
inline constexpr int kLeastTokensPerKeyPoint = 20;
// A server that keeps less of a request than this is not read in parts:
// each would hold only minutes of the meeting, and a long one hundreds.
inline constexpr int kSmallestWindow = 4096;

Expected<MeetingInsights, InsightFailure> extract(const OllamaChat &chat, const QString &transcript,
                                                  const std::optional<QString> &userNotes,
                                                  const std::function<bool()> &isCancelled);

Expected<SpeakerNameMap, InsightFailure> resolveSpeakerNames(const OllamaChat &chat, const QString &transcript,
                                                             const QStringList &invitees,
                                                             const std::function<bool()> &isCancelled);

// The transcript cut along line breaks into the fewest parts of at most
// `budget` tokens (TokenEstimate::atMost for `family`), about equally long;
// a single line longer than that is a part of its own. Joined by line
// feeds, the parts give back the transcript.
QStringList splitIntoParts(const QString &transcript, int budget,
                           TokenEstimate::Family family = TokenEstimate::Family::Unknown);

// What the steps of notes made from parts at a window of `window` tokens
// may write. Each part's reply has the room of a whole meeting's notes, and
// a part holds at most an hour of the meeting, so the points carried into
// the notes are, per hour, no fewer than notes sent whole hold; the notes
// made of the parts have a whole meeting's room too. A small window gives
// each reply a quarter of it (the synthesis half), so that a part still
// holds more transcript than reply.
ReplyRoom partsRoom(int window);

// The minutes `transcript` spans: the time of its last line ("[83:45] ..."),
// or nothing for a text without times.
std::optional<int> minutesOf(const QString &transcript);

// The failure of a meeting longer than a window of `window` tokens, in parts too.
InsightFailure longerThanTheWindow(int window);

} // namespace OllamaNotes
