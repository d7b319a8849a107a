/*
 * Answers which layer instruction applies to a track at a given time, and which transform that
 * layer then has. Ramps are kept sorted by start as they are added, and transformAt relies on that
 * order to find the last one begun. A single transform is stored as a ramp of zero length, so both
 * kinds take the same path.
 */
#include "platform/media/VideoComposition.h"

#include <algorithm>

namespace media {

void VideoCompositionLayerInstruction::setTransformRamp(geometry::AffineTransform const& start,
    geometry::AffineTransform const& end, MediaTimeRange const& range)
{
    if (!range.isValid())
        return;
    Ramp ramp { start, end, range };
    // A ramp with an equal start goes after those already there, so the one set last wins in
    // transformAt.
    auto at = std::upper_bound(m_ramps.begin(), m_ramps.end(), ramp,
        [](Ramp const& a, Ramp const& b) { return a.timeRange.start() < b.timeRange.start(); });
    m_ramps.insert(at, ramp);
}

void VideoCompositionLayerInstruction::setTransform(geometry::AffineTransform const& transform, MediaTime at)
{
    if (!at.isNumeric())
        return;
    setTransformRamp(transform, transform, MediaTimeRange::make(at, MediaTime::make(0, at.timescale())));
}

geometry::AffineTransform VideoCompositionLayerInstruction::transformAt(MediaTime const& time) const
{
    if (m_ramps.empty())
        return geometry::AffineTransform::identity();
    Ramp const* current = nullptr;
    for (auto const& ramp : m_ramps)
        if (ramp.timeRange.start() <= time)
            current = &ramp;
    // Before the first ramp, its starting transform already holds.
    if (!current)
        return m_ramps.front().start;
    // After a ramp its end transform holds until the next ramp starts.
    if (!(time < current->timeRange.end()) || current->timeRange.isEmpty())
        return current->end;
    // The part passed, as an exact ratio of two counts in one scale.
    MediaTime const passed = time - current->timeRange.start();
    MediaTime const whole = current->timeRange.duration();
    // With 1/4 s passed of 300/600 s, num is 1 × 600 and den is 300 × 4, so f is 0.5.
    __int128 const num = __int128(passed.value()) * whole.timescale();
    __int128 const den = __int128(whole.value()) * passed.timescale();
    double const f = den > 0 ? double(num) / double(den) : 1.0;
    auto mix = [f](double a, double b) { return a + (b - a) * f; };
    auto const& s = current->start;
    auto const& e = current->end;
    return { mix(s.a, e.a), mix(s.b, e.b), mix(s.c, e.c), mix(s.d, e.d), mix(s.tx, e.tx), mix(s.ty, e.ty) };
}

std::shared_ptr<VideoCompositionLayerInstruction> VideoComposition::layerInstructionAt(MediaTime const& time, int trackID) const
{
    std::shared_ptr<VideoCompositionInstruction> chosen;
    for (auto const& instruction : m_instructions) {
        if (!instruction)
            continue;
        // The first instruction containing the time wins. In a gap, the last one in the list that
        // has started stays in force.
        if (instruction->timeRange.contains(time)) {
            chosen = instruction;
            break;
        }
        if (instruction->timeRange.isValid() && instruction->timeRange.start() <= time)
            chosen = instruction;
    }
    if (!chosen && !m_instructions.empty())
        chosen = m_instructions.front();
    if (!chosen)
        return nullptr;
    // Only the chosen instruction is searched, so a track it doesn't list gives null even if
    // another instruction has it.
    for (auto const& layer : chosen->layerInstructions)
        if (layer && layer->trackID() == trackID)
            return layer;
    return nullptr;
}

} // namespace media
