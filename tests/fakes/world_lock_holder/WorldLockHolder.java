import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

// Holds a world's session.lock the way the game does (FileChannel.lock) until
// the release file appears: args are the lock file, a ready file to write once
// the lock is held, and the release file.
public class WorldLockHolder {
  public static void main(String[] args) throws Exception {
    try (FileChannel channel = FileChannel.open(Path.of(args[0]), StandardOpenOption.CREATE, StandardOpenOption.WRITE);
         FileLock lock = channel.lock()) {
      Files.writeString(Path.of(args[1]), "locked");
      Path release = Path.of(args[2]);
      for (int i = 0; i < 1200 && !Files.exists(release); i++) Thread.sleep(50);
    }
  }
}
