// The world-page listing done by the npm NBT implementation, for run_management.sh.
//   node list_worlds_peer.js generate <saves dir> <count>  writes <count> saves: a level.dat
//        of about 5 KB with 60 game rules and a 12 KiB icon.png each
//   node list_worlds_peer.js list <saves dir> <repeat>      lists them as the launcher does
//        (gunzip, parse, fields, Base64 icon), prints the best time in seconds on
//        standard error and the answer's JSON text on standard output
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const crypto = require('crypto');
const nbt = require('prismarine-nbt');

const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const ICON_MAX = 262144;

function generate(dir, count) {
  for (let i = 0; i < count; ++i) {
    const rules = {};
    for (let r = 0; r < 60; ++r) {
      const key = `rule${r}`;
      if (r % 3 === 0) rules[key] = { type: 'string', value: r % 2 ? 'true' : 'false' };
      else if (r % 3 === 1) rules[key] = { type: 'string', value: String(r * 7) };
      else rules[key] = { type: 'int', value: r * 11 - 300 };
    }
    const played = 1700000000000n + BigInt(i) * 1000n;
    const doc = { type: 'compound', name: '', value: { Data: { type: 'compound', value: {
      LevelName: { type: 'string', value: `世界 ${i}` },
      LastPlayed: { type: 'long', value: [Number(played >> 32n), Number(BigInt.asIntN(32, played))] },
      allowCommands: { type: 'byte', value: i % 2 },
      GameRules: { type: 'compound', value: rules },
      // Seeds, positions and the like: bytes that do not pack away.
      Payload: { type: 'byteArray', value: Array.from(crypto.randomBytes(3500), (b) => (b << 24) >> 24) },
    } } } };
    const save = path.join(dir, `save-${i}`);
    fs.mkdirSync(save, { recursive: true });
    fs.writeFileSync(path.join(save, 'level.dat'), zlib.gzipSync(nbt.writeUncompressed(doc, 'big')));
    fs.writeFileSync(path.join(save, 'icon.png'), Buffer.concat([PNG, crypto.randomBytes(12 * 1024 - 8)]));
  }
}

function longValue(v) {
  return Number(Array.isArray(v) ? BigInt.asIntN(64, (BigInt(v[0]) << 32n) | BigInt(v[1] >>> 0)) : BigInt(v));
}

function entryOf(dir, folder) {
  const save = path.join(dir, folder);
  try {
    if (!fs.statSync(save).isDirectory() || !fs.statSync(path.join(save, 'level.dat')).isFile()) return null;
  } catch { return null; }
  let icon = null;
  try {
    const file = path.join(save, 'icon.png');
    if (fs.statSync(file).size <= ICON_MAX) {
      const bytes = fs.readFileSync(file);
      if (bytes.length >= 8 && bytes.subarray(0, 8).equals(PNG)) icon = 'data:image/png;base64,' + bytes.toString('base64');
    }
  } catch { /* no icon */ }
  const entry = { allow_commands: false, error: null, folder, icon, last_played: 0, name: folder, rules: [] };
  let doc;
  try {
    doc = nbt.parseUncompressed(zlib.gunzipSync(fs.readFileSync(path.join(save, 'level.dat'))), 'big');
  } catch (e) {
    entry.error = String(e.message);
    return entry;
  }
  const data = doc.value.Data ? doc.value.Data.value : doc.value;
  const flag = (k) => Boolean(data[k] && data[k].type === 'byte' && data[k].value === 1);
  if (data.LevelName && data.LevelName.type === 'string') entry.name = data.LevelName.value;
  entry.allow_commands = flag('allowCommands') || flag('allow_commands');
  if (data.LastPlayed && data.LastPlayed.type === 'long') entry.last_played = longValue(data.LastPlayed.value);
  const rules = data.GameRules || data.game_rules;
  if (rules && rules.type === 'compound') {
    for (const [key, node] of Object.entries(rules.value)) {
      let value;
      if (node.type === 'string') value = node.value;
      else if (node.type === 'int') value = String(node.value);
      else if (node.type === 'byte') value = node.value === 0 ? 'false' : 'true';
      else continue;
      entry.rules.push({ key, kind: value === 'true' || value === 'false' ? 'bool' : 'number', value });
    }
  }
  return entry;
}

function list(dir) {
  const entries = [];
  for (const folder of fs.readdirSync(dir).slice(0, 500)) {
    const entry = entryOf(dir, folder);
    if (entry) entries.push(entry);
  }
  entries.sort((a, b) => b.last_played - a.last_played);  // stable
  return JSON.stringify(entries);
}

const [mode, dir, arg] = process.argv.slice(2);
if (mode === 'generate') {
  generate(dir, Number(arg));
} else if (mode === 'list') {
  let best = Infinity;
  let text = '';
  for (let i = 0; i < Number(arg || 5); ++i) {
    const start = process.hrtime.bigint();
    text = list(dir);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  process.stderr.write(`${best}\n`);
  process.stdout.write(text);
} else {
  throw new Error('mode: generate | list');
}
