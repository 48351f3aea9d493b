// Writes node's reading of generated URLs, one JSON array a line:
//   ["url", input, base or null, href or null, protocol, username, password,
//    hostname, port, pathname, search, hash, origin]
//   ["form", name, value, serialization]
//   ["decode", encoded value, decoded value]
// Usage: node generate-url-corpus.js SEED COUNT > corpus.jsonl

'use strict';

const seed = Number(process.argv[2] ?? 1);
const count = Number(process.argv[3] ?? 1000);

const { random, pick, chance } = require('./corpus-random.js')(seed);

const schemes = ['http:', 'HTTPS:', 'ws:', 'wss:', 'ftp:', 'file:', 'FILE:', 'sc:', 'a+b-c.d:', 'javascript:', 'data:', 'blob:', '1a:', ''];
const slashes = ['', '/', '//', '//', '//', '///', '\\\\', '/\\', '\\'];
const credentials = ['', '', '', 'u@', 'u:p@', ':p@', '@', ':@', 'u@v@', '\u00fc:%41@', 'a:b:c@', 'u p:q`@', 'u:@'];
const hosts = [
    'h', 'HoSt.Example', '\u00e9.com', '\u00c9XAMPLE.org', 'xn--9ca.com', 'fa\u00df.de', '\u4f8b\u3048.jp', '0x7f.1',
    '127.0.0.1', '1.256', '0300.0250.0.1', '256.1', '[::1]', '[1:0:0:2:0:0:3:4]', '[::ffff:1.2.3.4]', '[::1.02.3.4]',
    '[0:0::1:0:0]', '[fe80::1%25eth0]', 'a%41b', 'a%00b', '%zz', 'a b', '', 'localhost', 'LOCALHOST', 'h.1', 'C|', 'c:',
    'a<b', '1.2.3.4.', '08', '0x', '\ud835\udfcf.com', '%C3%A9.com', 'a..b', 'x.', '\u200d.com', 'a\u00adb', 'ex%2Eample',
    '\uff21.com', '-a.com', 'a-.com', 'xn--a.com',
];
const ports = ['', '', '', ':', ':80', ':443', ':0080', ':65535', ':65536', ':8a', ':21', ':1'];
const paths = [
    '', '/', '/a/b', '/a/./b/../c', '/%2e%2E/x', '/a b', '/\u00e9', '/\\x', '/C:/x', '/c|/..', '//x', '/a/..//b',
    '/{}`|', '/%41', '.', '..', 'x/y', '/.%2e/', '/a/%2e', '/\u0001\u007f', '/D|', 'C:\\a', '/;=@$', ' a ',
];
const queries = ['', '', '?', '?a=b', '?a b\'"<>', '?\u00e9', '?%zz', '?\ud83d\ude00'];
const fragments = ['', '', '#', '#f', '#a b`', '#\u00e9', '#<x>'];
const relatives = [
    '', '?q', '#f', 'x', '../y', '/z', '//h2/p', '\\\\h3\\p', 'file:x', 'http:y', 'C|/d', '/C:', '..\\a', 'sc:z',
    './', '.././..', ' x ', 'ws:', '?', '#', 'D:/x', '//', '///x',
];
const bases = [
    'http://h/a/b?q#f', 'sc:abc?x', 'sc://u@h/p', 'file:///C:/a/b', 'file://host/share/x', 'sc:/.//x',
    'https://[::1]:8443/p/q', 'ws://h', 'sc:/a/b', 'file:///x/y', 'ftp://u:p@h:21/d/',
];
const noise = ['\t', '\n', '\r', ' ', '\u0000', '\u001f', '\u00a0'];

function sprinkle(text) {
    if (!chance(0.15))
        return text;
    const at = Math.floor(random() * (text.length + 1));
    return text.slice(0, at) + pick(['\t', '\n', '\r']) + text.slice(at);
}

function absoluteInput() {
    let text = pick(schemes) + pick(slashes) + pick(credentials) + pick(hosts) + pick(ports) + pick(paths) + pick(queries) + pick(fragments);
    text = sprinkle(text);
    if (chance(0.1))
        text = pick(noise) + text + pick(noise);
    return text;
}

function relativeInput() {
    return sprinkle(pick(relatives) + (chance(0.3) ? pick(paths) : '') + (chance(0.2) ? pick(queries) : '') + (chance(0.2) ? pick(fragments) : ''));
}

function urlLine(input, base) {
    let url = null;
    try {
        url = base === null ? new URL(input) : new URL(input, base);
    } catch {
        return ['url', input, base, null, '', '', '', '', '', '', '', '', ''];
    }
    return ['url', input, base, url.href, url.protocol, url.username, url.password, url.hostname, url.port, url.pathname, url.search, url.hash, url.origin];
}

const formPieces = ['a', 'b c', '&', '=', '+', '~', '*', '\u00e9', '\u20ac', '\ud83d\ude00', '%', '!\'()', '\ud800', '\n', '-._'];
function formText() {
    let text = '';
    const parts = Math.floor(random() * 4);
    for (let i = 0; i < parts; ++i)
        text += pick(formPieces);
    return text;
}

// Raw bytes only: node reads a character beyond ASCII in a query string as
// one Latin-1 byte.
const encodedPieces = ['a', '+', '%20', '%41', '%4', '%zz', '%FF', '%C3%A9', '%E2%82', '%ED%A0%80', '%F0%9F%98%80', '%'];
function encodedText() {
    let text = '';
    const parts = Math.floor(random() * 5);
    for (let i = 0; i < parts; ++i)
        text += pick(encodedPieces);
    return text;
}

const lines = [];
for (let i = 0; i < count; ++i) {
    const kind = random();
    if (kind < 0.55) {
        lines.push(urlLine(absoluteInput(), chance(0.2) ? pick(bases) : null));
    } else if (kind < 0.85) {
        lines.push(urlLine(relativeInput(), pick(bases)));
    } else if (kind < 0.93) {
        const name = formText();
        const value = formText();
        lines.push(['form', name, value, new URLSearchParams([[name, value]]).toString()]);
    } else {
        const encoded = encodedText();
        lines.push(['decode', encoded, new URLSearchParams('a=' + encoded).get('a')]);
    }
}
process.stdout.write(lines.map((line) => JSON.stringify(line)).join('\n') + '\n');
