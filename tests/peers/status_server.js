// A real Java-edition server list endpoint (the npm protocol library's server,
// offline mode) for the status ping tests.
//   node status_server.js '<json>'   with {"motd", "maxPlayers", "version", "sample": [names]}
// Listens on 127.0.0.1 with a free port and prints one line,
// {"port", "version", "protocol"}: what it will report. Runs until killed or
// until its standard input closes.
'use strict';
const mc = require('minecraft-protocol');

const given = JSON.parse(process.argv[2]);
const server = mc.createServer({
  'online-mode': false,
  host: '127.0.0.1',
  port: 0,
  version: given.version,
  motd: given.motd,
  maxPlayers: given.maxPlayers,
  hideErrors: true,
  beforePing: (response) => {
    response.players.sample = given.sample.map((name, i) => ({
      name,
      id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    }));
    return response;
  },
});
server.on('listening', () => {
  const { port } = server.socketServer.address();
  const { minecraftVersion, version } = server.mcversion;
  process.stdout.write(JSON.stringify({ port, version: minecraftVersion, protocol: version }) + '\n');
});
server.on('error', (err) => {
  process.stderr.write(String(err) + '\n');
  process.exit(1);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
