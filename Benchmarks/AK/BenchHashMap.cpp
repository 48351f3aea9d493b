/*
 * Compares HashMap with std::unordered_map on filling, finding, missing and erasing 64-bit keys.
 * Thin adapters give both maps the same interface, so each benchmark is one template instantiated
 * twice. All of them draw on a single key set, generated once from a fixed seed, which keeps the
 * work identical between maps and between runs. Stored values double as links from one shuffled
 * key to the next, which the chained lookup follows.
 */
#include <AK/HashMap.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// 91000 entries put a 131072-bucket table at 69 % load, just below growth.
constexpr size_t entry_count = 91000;

struct Keys {
    std::vector<u64> present;
    std::vector<u64> present_shuffled;
    // For present[i]: the position after its own in present_shuffled.
    std::vector<u64> next_position;
    std::vector<u64> absent;
};

Keys const& keys()
{
    static Keys const generated = [] {
        std::mt19937_64 random{42};
        Keys keys;
        for (size_t i = 0; i < entry_count; ++i) {
            // Present keys are odd and absent keys even, so a lookup of an absent key cannot hit
            // by chance.
            keys.present.push_back(random() | 1);
            keys.absent.push_back(random() & ~u64{1});
        }
        // Looking keys up in insertion order would favour a map whose nodes
        // lie in memory in that order.
        std::vector<size_t> order(entry_count);
        for (size_t i = 0; i < entry_count; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        keys.next_position.resize(entry_count);
        // Links the shuffled keys into one cycle. With three entries and order 2, 0, 1,
        // next_position[2] becomes 1, next_position[0] becomes 2 and next_position[1] wraps to 0.
        for (size_t position = 0; position < entry_count; ++position) {
            keys.present_shuffled.push_back(keys.present[order[position]]);
            keys.next_position[order[position]] = (position + 1) % entry_count;
        }
        return keys;
    }();
    return generated;
}

// Each key maps to the position of the next one among the shuffled keys.
struct AKMap {
    HashMap<u64, u64> map;
    void insert(u64 key, u64 value) { map.set(key, value); }
    bool contains(u64 key) const { return map.find(key) != map.end(); }
    // The key must be present: the iterator is dereferenced without comparing it to end().
    u64 get(u64 key) const { return map.find(key)->value; }
    void erase(u64 key) { map.remove(key); }
};

struct StdMap {
    std::unordered_map<u64, u64> map;
    void insert(u64 key, u64 value) { map.insert_or_assign(key, value); }
    bool contains(u64 key) const { return map.find(key) != map.end(); }
    u64 get(u64 key) const { return map.find(key)->second; }
    void erase(u64 key) { map.erase(key); }
};

// Reserves nothing in advance, so the cost of growing and rehashing is part of the fill.
template<typename Map>
Map filled_map()
{
    Map map;
    for (size_t i = 0; i < entry_count; ++i)
        map.insert(keys().present[i], keys().next_position[i]);
    return map;
}

template<typename Map>
void insert(benchmark::State& state)
{
    for (auto _ : state) {
        // The map is destroyed at the end of each iteration, so teardown is timed along with the
        // inserts.
        Map map = filled_map<Map>();
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * entry_count);
}

template<typename Map>
void lookup(benchmark::State& state, std::vector<u64> const& probes)
{
    // Filled before the loop, so only the probes are timed.
    Map map = filled_map<Map>();
    for (auto _ : state) {
        size_t found = 0;
        for (u64 key : probes)
            found += map.contains(key);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}

template<typename Map>
void lookup_hit(benchmark::State& state)
{
    lookup<Map>(state, keys().present_shuffled);
}

template<typename Map>
void lookup_miss(benchmark::State& state)
{
    lookup<Map>(state, keys().absent);
}

// Each lookup needs the result of the one before: the latency of a lookup
// rather than the throughput of many independent ones.
template<typename Map>
void lookup_hit_chained(benchmark::State& state)
{
    Map map = filled_map<Map>();
    auto const& shuffled = keys().present_shuffled;
    u64 position = 0;
    for (auto _ : state) {
        // The next key is unknown until the current value has been loaded, so the processor cannot
        // overlap the lookups. A full pass follows the whole cycle and brings position back to 0.
        for (size_t i = 0; i < shuffled.size(); ++i)
            position = map.get(shuffled[position]);
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(state.iterations() * shuffled.size());
}

template<typename Map>
void erase(benchmark::State& state)
{
    for (auto _ : state) {
        // Erasing empties the map, so each iteration needs a fresh one; the refill is kept off the
        // clock.
        state.PauseTiming();
        Map map = filled_map<Map>();
        state.ResumeTiming();
        // Keys go in insertion order, not shuffled as in the hit lookups.
        for (u64 key : keys().present)
            map.erase(key);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * entry_count);
}

}

BENCHMARK(insert<AKMap>);
BENCHMARK(insert<StdMap>);
BENCHMARK(lookup_hit<AKMap>);
BENCHMARK(lookup_hit<StdMap>);
BENCHMARK(lookup_hit_chained<AKMap>);
BENCHMARK(lookup_hit_chained<StdMap>);
BENCHMARK(lookup_miss<AKMap>);
BENCHMARK(lookup_miss<StdMap>);
BENCHMARK(erase<AKMap>);
BENCHMARK(erase<StdMap>);
