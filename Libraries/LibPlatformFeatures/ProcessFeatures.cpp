/*
 * Turns a comma-separated list of names into one process's feature set and keeps that set in a
 * process-wide slot. The slot starts out empty, so set_current_process_features() has to run
 * before current_process_features() is first called.
 */
#include <AK/Assertions.h>
#include <AK/Singleton.h>
#include <AK/Vector.h>
#include <LibPlatformFeatures/ProcessFeatures.h>

namespace PlatformFeatures {

bool ProcessFeatures::has(Feature feature) const
{
    VERIFY(process_of(feature) == m_process);
    return m_features.contains(feature);
}

ErrorOr<ProcessFeatures> initialize_process_features(u8 process, StringView list)
{
    ProcessFeatures features(process);
    for (auto part : list.split_view(',')) {
        auto feature = feature_from_name(part);
        if (!feature.has_value())
            return Error::from_string_literal("Unknown platform feature"sv);
        // has() asserts on another process's feature, so such an entry could never be queried once
        // stored.
        if (process_of(*feature) != process)
            return Error::from_string_literal("A platform feature was given to a process that does not use it"sv);
        // A repeated name leaves a single entry, as the table is a set.
        TRY(features.m_features.try_set(*feature));
    }
    return features;
}

// Never destroyed: decoder threads may still read it while the process exits.
static Singleton<Optional<ProcessFeatures>> s_current_process_features;

void set_current_process_features(ProcessFeatures features)
{
    VERIFY(!s_current_process_features->has_value());
    *s_current_process_features = move(features);
}

ProcessFeatures const& current_process_features()
{
    return s_current_process_features->value();
}

}
