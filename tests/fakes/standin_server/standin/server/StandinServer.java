package standin.server;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.Properties;

// A stand-in for the game's dedicated server, run the way the launcher runs
// the real one (java -Xmx… -Xms256M -jar <jar> nogui, in the server folder).
// It binds server-ip:server-port from server.properties, answers the server
// list ping, prints its start-up lines and the start line, and obeys "stop".
// How it behaves comes from standin-server.properties in the same folder:
//   ready_after_ms  delay before the start line, or "never" (default 100)
//   crlf            "true": lines end in CR LF
//   on_stop         "exit" (default) or "ignore"
//   stop_delay_ms   time spent "saving" before the exit (default 0)
//   lifetime_ms     the stand-in ends by itself after this long (default 120000)
// What it saw is written beside it: standin-launch.txt (JVM arguments, then
// program arguments, one per line), standin-input.txt (every input line),
// standin.pid, and world/standin-saved once it saved on "stop".
public final class StandinServer {
  private static final Object OUT = new Object();
  private static PrintStream out;
  private static String lineEnd = "\n";

  public static void main(String[] args) throws Exception {
    out = new PrintStream(new FileOutputStream(java.io.FileDescriptor.out), true, "UTF-8");
    Properties server = load(new File("server.properties"));
    Properties script = load(new File("standin-server.properties"));
    if ("true".equals(script.getProperty("crlf"))) lineEnd = "\r\n";

    StringBuilder launch = new StringBuilder();
    for (String arg : ManagementFactory.getRuntimeMXBean().getInputArguments()) launch.append(arg).append('\n');
    launch.append("--\n");
    for (String arg : args) launch.append(arg).append('\n');
    write(new File("standin-launch.txt"), launch.toString(), false);
    String name = ManagementFactory.getRuntimeMXBean().getName();
    write(new File("standin.pid"), name.substring(0, name.indexOf('@')), false);

    final int maxPlayers = Integer.parseInt(server.getProperty("max-players", "20"));
    final ServerSocket socket = new ServerSocket();
    socket.setReuseAddress(true);
    socket.bind(new InetSocketAddress(server.getProperty("server-ip", "127.0.0.1"),
                                      Integer.parseInt(server.getProperty("server-port", "25565"))));
    daemon(() -> {
      while (true) {
        try {
          final Socket peer = socket.accept();
          daemon(() -> answerPing(peer, maxPlayers));
        } catch (IOException e) {
          return;
        }
      }
    });

    say("[Server thread/INFO]: Starting minecraft server version standin");
    say("[Server thread/INFO]: Preparing level \"world\"");
    final String readyAfter = script.getProperty("ready_after_ms", "100");
    final String onStop = script.getProperty("on_stop", "exit");
    final long stopDelay = Long.parseLong(script.getProperty("stop_delay_ms", "0"));
    daemon(() -> readInput(onStop, stopDelay));
    if (!"never".equals(readyAfter)) {
      Thread.sleep(Long.parseLong(readyAfter));
      say("[Server thread/INFO]: Done (0.1s)! For help, type \"help\"");
    }
    Thread.sleep(Long.parseLong(script.getProperty("lifetime_ms", "120000")));
    say("[Server thread/INFO]: Stand-in lifetime over");
    System.exit(3);
  }

  private static void readInput(String onStop, long stopDelay) {
    try {
      BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
      String line;
      while ((line = in.readLine()) != null) {
        write(new File("standin-input.txt"), line + "\n", true);
        if (!"stop".equals(line.trim())) continue;
        if ("ignore".equals(onStop)) {
          say("[Server thread/INFO]: Ignoring stop");
          continue;
        }
        say("[Server thread/INFO]: Stopping the server");
        Thread.sleep(stopDelay);
        new File("world").mkdirs();
        write(new File("world", "standin-saved"), "saved", false);
        say("[Server thread/INFO]: Saving worlds");
        System.exit(0);
      }
    } catch (Exception e) {
      // Input gone: the server keeps running, as the real one does.
    }
  }

  // The server list ping: handshake, status request, ping.
  private static void answerPing(Socket peer, int maxPlayers) {
    try (Socket s = peer) {
      DataInputStream in = new DataInputStream(s.getInputStream());
      OutputStream raw = s.getOutputStream();
      while (true) {
        int length = readVarInt(in);
        byte[] packet = new byte[length];
        in.readFully(packet);
        int id = packet.length > 0 ? packet[0] : -1;
        if (id == 0 && packet.length == 1) {
          String status = "{\"version\":{\"name\":\"standin\",\"protocol\":763},\"players\":{\"max\":" + maxPlayers
              + ",\"online\":0},\"description\":{\"text\":\"Tolvaren\"}}";
          byte[] text = status.getBytes(StandardCharsets.UTF_8);
          ByteArrayOutputStream body = new ByteArrayOutputStream();
          body.write(0);
          writeVarInt(body, text.length);
          body.write(text);
          send(raw, body.toByteArray());
        } else if (id == 1) {
          send(raw, packet);
          return;
        }
      }
    } catch (IOException e) {
      // The peer went away.
    }
  }

  private static void send(OutputStream raw, byte[] body) throws IOException {
    ByteArrayOutputStream framed = new ByteArrayOutputStream();
    writeVarInt(framed, body.length);
    framed.write(body);
    raw.write(framed.toByteArray());
    raw.flush();
  }

  private static int readVarInt(DataInputStream in) throws IOException {
    int value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      int b = in.readUnsignedByte();
      value |= (b & 0x7f) << shift;
      if ((b & 0x80) == 0) return value;
    }
    throw new IOException("VarInt too long");
  }

  private static void writeVarInt(ByteArrayOutputStream out, int value) {
    while ((value & ~0x7f) != 0) {
      out.write((value & 0x7f) | 0x80);
      value >>>= 7;
    }
    out.write(value);
  }

  private static void say(String line) {
    synchronized (OUT) {
      out.print(line + lineEnd);
      out.flush();
    }
  }

  private static Properties load(File file) throws IOException {
    Properties properties = new Properties();
    if (!file.isFile()) return properties;
    try (InputStream in = new FileInputStream(file)) {
      properties.load(in);
    }
    return properties;
  }

  private static void write(File file, String text, boolean append) throws IOException {
    try (OutputStream o = new FileOutputStream(file, append)) {
      o.write(text.getBytes(StandardCharsets.UTF_8));
    }
  }

  private interface Body {
    void run() throws Exception;
  }

  private static void daemon(final Body body) {
    Thread thread = new Thread(() -> {
      try {
        body.run();
      } catch (Exception e) {
        // Ends the thread only.
      }
    });
    thread.setDaemon(true);
    thread.start();
  }
}
