// Writes an independent implementation's answers for generated URL patterns
// and inputs, one JSON array a line:
//   [pattern, base or null, ignoreCase, created, pattern strings or null,
//    hasRegExpGroups, matches]
// pattern is a constructor string or an init as nine strings or nulls
// (protocol, username, password, hostname, port, pathname, search, hash,
// baseURL); each match is [input, base or null, result], input a string or
// an init, result null (no match), "throws", or eight components, each
// [input, [[name, value or null], ...]] with the groups in name order.
// Usage: NODE_PATH=<folder with urlpattern-polyfill> node generate-urlpattern-corpus.js SEED COUNT

'use strict';

const polyfill = require('urlpattern-polyfill');
const URLPattern = polyfill.URLPattern || globalThis.URLPattern;

const seed = Number(process.argv[2] ?? 1);
const count = Number(process.argv[3] ?? 500);

const { random, pick, chance } = require('./corpus-random.js')(seed);

const protocols = ['https', 'http', 'http{s}?', '*', 'data', 'ws', 'ftp', 'file', 'sc', 'HTTP', '(https|ftp)', 'http(s)?', ':proto', '{https}'];
const credentials = ['', '', '', 'u@', 'u:1@', ':p@', 'a%40b:c@', 'u:pw@', ':user\\:*@'];
const hosts = ['h', 'example.com', '*.example.com', ':sub.example.com', 'EXAMPLE.com', '[::1]', '[::AB]', '{[}::1]', '\\[::1]', 'h(\\d+)',
    '{www.}?example.com', 'xn--9ca.com', 'é.com', '', '*'];
const ports = ['', '', '', ':80', ':080', ':8080', ':443', ':(\\d+)', ':*', ':1'];
const segments = ['a', 'b', ':id', ':k?', ':m+', ':z*', '*', '(\\d+)', '(.*)', '{x}?', 'a b', 'é', '%41', 'ABC', '(a|b)+', ':n(\\d+)', '\\:x',
    '{:a.:b}', ':a{-:b}?', '..', '.'];
const searches = ['', '', '?q=1', '?q=:v', '?*', '?a b', "?a'b", '?(x|y)'];
const hashes = ['', '', '#f', '#:frag', '#*', '#a b', '#(\\d+)'];
const bases = ['https://h/a/b?c#d', 'http://example.com', 'https://h', 'data:,x', 'not a url', 'https://[::1]:8080/p'];

function path() {
    let text = '';
    const parts = Math.floor(random() * 4);
    for (let i = 0; i < parts; i++)
        text += '/' + pick(segments);
    if (chance(0.2))
        text += '/';
    return text;
}

function constructorString() {
    const shape = random();
    if (shape < 0.15)
        return path() + pick(searches) + pick(hashes);
    if (shape < 0.2)
        return pick(protocols) + ':' + pick(segments);
    return pick(protocols) + '://' + pick(credentials) + pick(hosts) + pick(ports) + path() + pick(searches) + pick(hashes);
}

function initPattern() {
    const init = [null, null, null, null, null, null, null, null, null];
    if (chance(0.6)) init[0] = pick(protocols);
    if (chance(0.1)) init[1] = pick(['u', ':user', '*']);
    if (chance(0.1)) init[2] = pick(['p', ':pw']);
    if (chance(0.5)) init[3] = pick(hosts);
    if (chance(0.3)) init[4] = pick(['80', '080', '8080', '(\\d+)', '']);
    if (chance(0.7)) init[5] = path() || pick(['c', '{/}c', '*']);
    if (chance(0.3)) init[6] = pick(searches).replace(/^\?/, '');
    if (chance(0.2)) init[7] = pick(hashes).replace(/^#/, '');
    if (chance(0.2)) init[8] = pick(bases);
    return init;
}

function initObject(fields) {
    const names = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash', 'baseURL'];
    const object = {};
    fields.forEach((value, i) => { if (value !== null) object[names[i]] = value; });
    return object;
}

const inputProtocols = ['https', 'http', 'data', 'ws', 'ftp', 'sc', 'HTTPS'];
const inputHosts = ['h', 'example.com', 'www.example.com', 'a.example.com', 'EXAMPLE.com', '[::1]', 'h7', 'é.com'];
const inputPorts = ['', '', ':80', ':8080', ':443', ':1'];
const inputSegments = ['a', 'b', '7', '42', 'x', 'abc', 'ABC', 'a%20b', 'é', 'x.y', ''];

function inputPath() {
    let text = '';
    const parts = Math.floor(random() * 4);
    for (let i = 0; i < parts; i++)
        text += '/' + pick(inputSegments);
    return text;
}

function inputString() {
    if (chance(0.15))
        return pick(['/a/b', '7', '?q=1', '#f', 'not a url', '', 'https:foo', 'data:,x']);
    const protocol = pick(inputProtocols);
    const user = pick(['', '', '', 'u@', 'u:1@', ':p@']);
    return protocol + '://' + user + pick(inputHosts) + pick(inputPorts) + inputPath() + pick(['', '', '?q=1', '?x', '?a b']) + pick(['', '', '#f', '#7']);
}

// A crude instance of a constructor string, so that many inputs match.
function instantiate(pattern) {
    return pattern
        .replace(/\{https\}|http\{s\}\?|\(https\|ftp\)|http\(s\)\?|:proto|^\*/, 'https')
        .replace(/:[a-z]+(\(\\d\+\))?[?+*]?/g, () => pick(['7', 'x', 'abc']))
        .replace(/\(\\d\+\)/g, '42')
        .replace(/\(\.\*\)|\(a\|b\)\+|\(x\|y\)/g, 'b')
        .replace(/\*/g, 'a')
        .replace(/[{}]\??/g, '')
        .replace(/\\/g, '');
}

function inputInit() {
    const init = [null, null, null, null, null, null, null, null, null];
    if (chance(0.7)) init[0] = pick(inputProtocols);
    if (chance(0.7)) init[3] = pick(inputHosts);
    if (chance(0.2)) init[4] = pick(['80', '8080', 'x']);
    if (chance(0.8)) init[5] = inputPath() || pick(['c', 'a b']);
    if (chance(0.2)) init[6] = pick(['q=1', '?x']);
    if (chance(0.2)) init[8] = pick(bases);
    return init;
}

function groupsOf(groups) {
    return Object.keys(groups).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))).map((name) => [name, groups[name] === undefined ? null : groups[name]]);
}

const componentNames = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];

for (let n = 0; n < count; n++) {
    const isString = chance(0.7);
    const pattern = isString ? constructorString() : initPattern();
    const base = isString && chance(0.25) ? pick(bases) : null;
    const ignoreCase = chance(0.2);
    let compiled = null;
    try {
        const input = isString ? pattern : initObject(pattern);
        compiled = base === null ? new URLPattern(input, { ignoreCase }) : new URLPattern(input, base, { ignoreCase });
    } catch (e) {
        compiled = null;
    }
    const line = [pattern, base, ignoreCase, compiled !== null, null, false, []];
    if (compiled !== null) {
        line[4] = componentNames.map((name) => compiled[name]);
        line[5] = compiled.hasRegExpGroups;
        const inputCount = 1 + Math.floor(random() * 4);
        for (let i = 0; i < inputCount; i++) {
            const stringInput = chance(0.7);
            const input = !stringInput ? inputInit() : isString && chance(0.6) ? instantiate(pattern) : inputString();
            const inputBase = chance(stringInput ? 0.2 : 0.1) ? pick(bases) : null;
            let result;
            try {
                const value = stringInput ? input : initObject(input);
                const matched = inputBase === null ? compiled.exec(value) : compiled.exec(value, inputBase);
                result = matched === null ? null : componentNames.map((name) => [matched[name].input, groupsOf(matched[name].groups)]);
            } catch (e) {
                result = 'throws';
            }
            line[6].push([input, inputBase, result]);
        }
    }
    process.stdout.write(JSON.stringify(line) + '\n');
}
