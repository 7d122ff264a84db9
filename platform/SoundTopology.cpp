#include "platform/SoundTopology.h"

#include <algorithm>

namespace {

bool isMonitor(const std::vector<SoundTopology::Source> &sources, uint32_t index)
{
    return std::any_of(sources.begin(), sources.end(),
                       [&](const SoundTopology::Source &s) { return s.index == index && s.monitorOf != SoundTopology::kNone; });
}

} // namespace

uint32_t SoundTopology::microphoneFeed() const
{
    const auto source = std::find_if(sources.begin(), sources.end(), [&](const Source &s) { return s.name == defaultSource; });
    if (source == sources.end())
        return kNone;
    if (source->monitorOf != kNone)
        return source->monitorOf;
    if (source->module == kNone)
        return kNone;
    // A virtual input (a remapped monitor, say) records through a stream of its own module.
    for (const Recorder &recorder : recorders) {
        if (recorder.module != source->module)
            continue;
        for (const Source &s : sources)
            if (s.index == recorder.source && s.monitorOf != kNone)
                return s.monitorOf;
    }
    return kNone;
}

bool SoundTopology::carries(uint32_t module, const QByteArray &processId) const
{
    if (module != kNone && std::any_of(sinks.begin(), sinks.end(), [&](const Sink &s) { return s.module == module; }))
        return true;
    return std::any_of(recorders.begin(), recorders.end(), [&](const Recorder &r) {
        const bool same = (module != kNone && r.module == module) || (!processId.isEmpty() && r.processId == processId);
        return same && isMonitor(sources, r.source);
    });
}
