// The tests' line protocol to chess.js: one request per line, fields
// separated by tabs, tabs, newlines and backslashes in a field escaped as
// \t, \n, \\; one answer line per request, "ok" or "error" first.
'use strict';
const readline = require('readline');

function esc(s) {
  return String(s).replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\r/g, '\\r').replace(/\n/g, '\\n');
}
function unesc(s) {
  return s.replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c === 't' ? '\t' : c === 'r' ? '\r' : c));
}

let Chess;
try {
  ({ Chess } = require('chess.js'));
} catch (e) {
  process.stdout.write('error\tchess.js is not installed in ' + __dirname + ' (npm ci there)\n');
  process.exit(1);
}

const b = (v) => (v ? '1' : '0');
const status = (c) => [b(c.isCheckmate()), b(c.isStalemate()), b(c.isInsufficientMaterial()), b(c.inCheck())];
const uciOf = (m) => m.from + m.to + (m.promotion || '');

function playUci(c, moves, counts) {
  for (const m of moves) {
    if (!m) continue;
    c.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m.length > 4 ? m[4] : undefined });
    if (counts) counts.set(c.hash(), (counts.get(c.hash()) || 0) + 1);
  }
}

function answer(f) {
  const cmd = f[0];
  if (cmd === 'status') {
    const c = new Chess(f[1], { skipValidation: true });
    return ['ok', ...status(c)];
  }
  if (cmd === 'play') {
    const c = f[2] ? new Chess(f[2]) : new Chess();
    const counts = new Map([[c.hash(), 1]]);
    playUci(c, f[1].split(' '), counts);
    const fen = c.fen();
    return ['ok', fen, counts.get(c.hash()), b(c.isThreefoldRepetition()), fen.split(' ')[4], ...status(c)];
  }
  if (cmd === 'writepgn') {
    const c = new Chess();
    playUci(c, f[1].split(' '));
    c.setHeader('White', f[2]);
    c.setHeader('Black', f[3]);
    return ['ok', c.pgn()];
  }
  if (cmd === 'readpgn') {
    const c = new Chess();
    c.loadPgn(f[1]);
    return ['ok', c.fen(), c.history({ verbose: true }).map(uciOf).join(' ')];
  }
  if (cmd === 'benchreplay') {
    // A game replayed from the start and the legal moves of its last position.
    const moves = f[1].split(' ');
    const n = Number(f[2]);
    const start = process.hrtime.bigint();
    let sink = 0;
    for (let i = 0; i < n; i++) {
      const c = new Chess();
      playUci(c, moves);
      sink += c.moves().length;
    }
    const ns = Number(process.hrtime.bigint() - start) / n;
    return ['ok', ns.toFixed(0), sink];
  }
  if (cmd === 'benchexport' || cmd === 'benchimport') {
    // The same work the program's benchmark measures: a game's moves to PGN,
    // or a PGN read move by move into a position.
    const n = Number(f[2]);
    let pgn = '';
    if (cmd === 'benchimport') pgn = f[1];
    const moves = cmd === 'benchexport' ? f[1].split(' ') : [];
    const start = process.hrtime.bigint();
    let sink = 0;
    for (let i = 0; i < n; i++) {
      const c = new Chess();
      if (cmd === 'benchexport') {
        playUci(c, moves);
        sink += c.pgn().length;
      } else {
        c.loadPgn(pgn);
        sink += c.fen().length;
      }
    }
    const ns = Number(process.hrtime.bigint() - start) / n;
    return ['ok', ns.toFixed(0), sink];
  }
  return ['error', 'unknown request ' + cmd];
}

process.stdout.write('ready\n');
const rl = readline.createInterface({ input: process.stdin, terminal: false });
rl.on('line', (line) => {
  let out;
  try {
    out = answer(line.split('\t').map(unesc));
  } catch (e) {
    out = ['error', e.message];
  }
  process.stdout.write(out.map(esc).join('\t') + '\n');
});
