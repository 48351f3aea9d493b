// The corpus generators' source of choices: mulberry32, a small generator
// whose sequence depends on the seed alone, so a seed always gives the same
// corpus.

'use strict';

module.exports = function seededChoices(seed) {
    let state = seed >>> 0;
    function random() {
        state = (state + 0x6D2B79F5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    }
    return {
        random,
        pick: (list) => list[Math.floor(random() * list.length)],
        chance: (p) => random() < p,
    };
};
