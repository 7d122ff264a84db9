#pragma once

// How much the map-reduce steps of a long meeting's notes may write: each
// reply's token limit, and the most key points a part's extraction lists.
// The defaults are the on-device model's, sized for its small window and
// short chunks; a server with a larger window reads parts of an hour and
// more, and gives their replies and the notes made of them the room a
// whole meeting's notes have.
struct ReplyRoom {
    int extractionTokens = 700;
    int mostKeyPoints = 8;
    int synthesisTokens = 1500;
    int consolidationTokens = 1100;
};
