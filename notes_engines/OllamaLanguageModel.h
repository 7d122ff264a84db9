#pragma once

#include <optional>

#include "notes_engines/InsightFailure.h"
#include "notes_engines/OllamaChat.h"
#include "platform/LanguageModel.h"

// The Ollama server as the language model of the on-device engine's steps
// (chunk extraction, synthesis, consolidation): each request is one chat
// whose reply fills in the step's record (its JSON Schema as the format, its
// token limit as "num_predict").
//
// It keeps to a window: a request that would not fit is not sent, and fails
// as exceeding the context window, as the on-device model's does. A reply
// whose "prompt_eval_count" shows the server cut the prompt is not used: it
// fails the same way, and the window is halved (at least) for what follows.
// A failure of the server itself (no answer, an error status) fails as
// `failed`; serverFailure() then says what it was, in the engine's words.
class OllamaLanguageModel : public LanguageModel {
public:
    OllamaLanguageModel(const OllamaChat &chat, int window);

    LanguageModelAvailability availability() const override;
    LanguageModelReply respond(const LanguageModelRequest &request, const std::function<bool()> &isCancelled) override;

    // The tokens a request may take, prompt and reply together.
    int window() const { return m_window; }
    std::optional<InsightFailure> serverFailure() const { return m_serverFailure; }


private:
    const OllamaChat &m_chat;
    int m_window;
    std::optional<InsightFailure> m_serverFailure;
};
