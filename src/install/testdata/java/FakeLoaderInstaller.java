import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

// Stands in for a Forge or NeoForge installer: run as
// "java -jar installer.jar --installClient <store>", it does what the
// "behaviour.properties" entry of its own jar says: write the version record
// named by its version.json (inheriting the game version), print some output,
// print its environment, sleep, and exit with a given code.
public class FakeLoaderInstaller {
  public static void main(String[] args) throws Exception {
    Properties behaviour = new Properties();
    try (InputStream in = FakeLoaderInstaller.class.getResourceAsStream("/behaviour.properties")) {
      if (in != null) behaviour.load(in);
    }
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("usage: --installClient <dir>");
      System.exit(2);
    }
    Path store = Path.of(args[1]);
    int outputBytes = Integer.parseInt(behaviour.getProperty("output_bytes", "0"));
    PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);
    byte[] noise = new byte[outputBytes];
    for (int i = 0; i < outputBytes; i++) noise[i] = (byte) (i % 100 == 99 ? '\n' : 'a' + i % 26);
    out.write(noise, 0, outputBytes);
    out.println("installing into " + store + " from " + System.getProperty("user.dir"));
    if (Boolean.parseBoolean(behaviour.getProperty("print_env", "false"))) {
      for (Map.Entry<String, String> e : new TreeMap<>(System.getenv()).entrySet()) out.println("env " + e.getKey() + "=" + e.getValue());
    }
    out.flush();
    System.err.println("stderr tail");
    long sleepMs = Long.parseLong(behaviour.getProperty("sleep_ms", "0"));
    if (sleepMs > 0) Thread.sleep(sleepMs);
    String id = behaviour.getProperty("version_id", "");
    String game = behaviour.getProperty("game", "");
    if (Boolean.parseBoolean(behaviour.getProperty("write_record", "true")) && !id.isEmpty()) {
      Path dir = store.resolve("versions").resolve(id);
      Files.createDirectories(dir);
      Files.writeString(dir.resolve(id + ".json"),
          "{\"id\":\"" + id + "\",\"inheritsFrom\":\"" + game + "\",\"mainClass\":\"cpw.mods.bootstraplauncher.BootstrapLauncher\",\"libraries\":[]}");
    }
    System.exit(Integer.parseInt(behaviour.getProperty("exit", "0")));
  }
}
