// Runs the npm NBT implementation on whole level.dat files for the world tests.
//   node level_peer.js saves <saves dir>   writes saves whose level.dat it packs
//                                          itself (gzip) and prints, as JSON, the
//                                          listing entries it expects for them
//   node level_peer.js rules <level.dat>   prints {"name": root name, "rules":
//                                          {rule: {"type", "value"}}} of the file
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const nbt = require('prismarine-nbt');

// A long as decimal text, whether the reader gives a [high, low] pair or a BigInt.
const longText = (v) => (Array.isArray(v) ? BigInt.asIntN(64, (BigInt(v[0]) << 32n) | BigInt(v[1] >>> 0)) : BigInt(v)).toString();
const long = (n) => [Number(BigInt.asIntN(32, BigInt(n) >> 32n)), Number(BigInt.asIntN(32, BigInt(n)))];

const SAVES = {
  PeerData: {
    name: '',
    value: {
      Data: { type: 'compound', value: {
        LevelName: { type: 'string', value: '对等世界' },
        LastPlayed: { type: 'long', value: long(1700000000456n) },
        allowCommands: { type: 'byte', value: 1 },
        GameRules: { type: 'compound', value: {
          doFireTick: { type: 'string', value: 'true' },
          randomTickSpeed: { type: 'string', value: '3' },
          spawnRadius: { type: 'int', value: -10 },
          keepInventory: { type: 'byte', value: 1 },
          shortRule: { type: 'short', value: 2 },
          longRule: { type: 'long', value: long(5n) },
          motto: { type: 'string', value: 'hi' },
        } },
      } },
    },
  },
  PeerRoot: {
    name: 'Root',
    value: {
      LevelName: { type: 'string', value: 'Root level' },
      LastPlayed: { type: 'long', value: long(12n) },
      allow_commands: { type: 'byte', value: 1 },
      game_rules: { type: 'compound', value: { maxEntityCramming: { type: 'int', value: 24 } } },
    },
  },
  PeerOdd: {
    name: '',
    value: {
      Data: { type: 'compound', value: {
        LevelName: { type: 'int', value: 5 },
        LastPlayed: { type: 'int', value: 99 },
        allowCommands: { type: 'byte', value: 2 },
        GameRules: { type: 'list', value: { type: 'end', value: [] } },
      } },
    },
  },
};

// What the listing must show, worked out here from the values as written.
function expected(folder, doc) {
  const data = doc.value.Data ? doc.value.Data.value : doc.value;
  const flag = (k) => Boolean(data[k] && data[k].type === 'byte' && data[k].value === 1);
  const rulesNode = data.GameRules || data.game_rules;
  const rules = [];
  if (rulesNode && rulesNode.type === 'compound') {
    for (const [key, node] of Object.entries(rulesNode.value)) {
      let value;
      if (node.type === 'string') value = node.value;
      else if (node.type === 'int') value = String(node.value);
      else if (node.type === 'byte') value = node.value === 0 ? 'false' : 'true';
      else continue;
      rules.push({ key, kind: value === 'true' || value === 'false' ? 'bool' : 'number', value });
    }
  }
  const played = data.LastPlayed && data.LastPlayed.type === 'long'
    ? Number((BigInt(data.LastPlayed.value[0]) << 32n) | BigInt(data.LastPlayed.value[1] >>> 0)) : 0;
  return {
    allow_commands: flag('allowCommands') || flag('allow_commands'),
    error: null,
    folder,
    icon: null,
    last_played: played,
    name: data.LevelName && data.LevelName.type === 'string' ? data.LevelName.value : folder,
    rules,
  };
}

const [mode, target] = process.argv.slice(2);
if (mode === 'saves') {
  const out = [];
  for (const [folder, doc] of Object.entries(SAVES)) {
    fs.mkdirSync(path.join(target, folder), { recursive: true });
    const bytes = nbt.writeUncompressed({ type: 'compound', name: doc.name, value: doc.value }, 'big');
    fs.writeFileSync(path.join(target, folder, 'level.dat'), zlib.gzipSync(bytes));
    out.push(expected(folder, doc));
  }
  process.stdout.write(JSON.stringify(out));
} else if (mode === 'rules') {
  const doc = nbt.parseUncompressed(zlib.gunzipSync(fs.readFileSync(target)), 'big');
  const data = doc.value.Data ? doc.value.Data.value : doc.value;
  const rules = {};
  for (const [key, node] of Object.entries((data.GameRules || data.game_rules).value)) {
    rules[key] = { type: node.type, value: node.type === 'long' ? longText(node.value) : node.value };
  }
  process.stdout.write(JSON.stringify({ name: doc.name, rules }));
} else {
  throw new Error('mode: saves | rules');
}
