#pragma once

// Upper bounds of the generated records. They keep constrained decoding
// finite; they sit above what the instructions ask for (and above the
// synthesis quality limits), so a sound answer never meets them.
namespace GeneratedRecordBounds {

inline constexpr int kSummary = 1500;
inline constexpr int kTitle = 200;
inline constexpr int kPointText = 800;
inline constexpr int kSubPointText = 500;
inline constexpr int kCategory = 40;
inline constexpr int kDescription = 600;
inline constexpr int kOwner = 100;
inline constexpr int kDeadline = 100;
inline constexpr int kSpeakerLabel = 60;
inline constexpr int kSpeakerName = 100;

inline constexpr int kTopics = 12;
inline constexpr int kPointsPerTopic = 12;
inline constexpr int kSubPointsPerPoint = 8;
inline constexpr int kNextSteps = 24;
inline constexpr int kKeyPoints = 128; // an hour's part on a server with a large window
inline constexpr int kActionItems = 16;
inline constexpr int kSpeakerMappings = 32;

} // namespace GeneratedRecordBounds
