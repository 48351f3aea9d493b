#pragma once

#include <AK/ErrorOr.h>
#include <AK/HashTable.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <LibPlatformFeatures/Feature.h>

namespace PlatformFeatures {

// The features the browser granted one process.
class ProcessFeatures {
public:
    explicit ProcessFeatures(u8 process)
        : m_process(process)
    {
    }

    // Asking about another process's feature is a bug in the caller, not a
    // "no": it would mean the code consults a grant that can never be made.
    bool has(Feature) const;

    u8 process() const { return m_process; }

private:
    friend ErrorOr<ProcessFeatures> initialize_process_features(u8 process, StringView list);

    u8 m_process{0};
    HashTable<Feature> m_features;
};

// Parses a comma-separated list of feature names for the given process.
// Empty parts are dropped; the first unknown or foreign name fails the whole
// list.
ErrorOr<ProcessFeatures> initialize_process_features(u8 process, StringView list);

// Installs the process's set once, during start-up; it never changes after.
void set_current_process_features(ProcessFeatures);
ProcessFeatures const& current_process_features();

}
