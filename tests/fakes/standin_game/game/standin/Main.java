package standin;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;

/**
 * A stand-in for the game in launch tests: it reports how it was started,
 * one fact per line, then does what its "--standin-*" arguments ask, so a
 * test can watch the launcher handle exits, output, logs, crash reports and
 * windows without the real game.
 *
 * Lines: "started:<System.nanoTime()>" first (the monotonic clock, so a
 * benchmark can tell when main() was reached), then "jvm-arg:<argument>",
 * "classpath:<path>", "arg:<argument>", "env:<NAME>=<value>" (or
 * "env:<NAME> unset"), "library:<text>".
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        System.out.println("started:" + System.nanoTime());
        for (String jvmArg : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            System.out.println("jvm-arg:" + jvmArg);
        }
        System.out.println("classpath:" + System.getProperty("java.class.path"));
        for (String arg : args) {
            System.out.println("arg:" + arg);
        }
        String names = System.getProperty("standin.env", "JAVA_TOOL_OPTIONS,JDK_JAVA_OPTIONS,_JAVA_OPTIONS");
        for (String name : names.split(",")) {
            if (name.isEmpty()) continue;
            String value = System.getenv(name);
            System.out.println(value == null ? "env:" + name + " unset" : "env:" + name + "=" + value);
        }
        System.out.println("library:" + standin.library.Library.describe());
        System.out.flush();
        act(Arrays.asList(args));
    }

    private static String after(List<String> args, String flag) {
        int at = args.indexOf(flag);
        return at >= 0 && at + 1 < args.size() ? args.get(at + 1) : null;
    }

    private static void act(List<String> args) throws Exception {
        Path here = Paths.get("").toAbsolutePath();
        String log = after(args, "--standin-latest-log");
        if (log != null) {
            Files.createDirectories(here.resolve("logs"));
            Files.write(here.resolve("logs/latest.log"), log.getBytes(StandardCharsets.UTF_8));
        }
        String crash = after(args, "--standin-crash-report");
        if (crash != null) {
            Files.createDirectories(here.resolve("crash-reports"));
            Files.write(here.resolve("crash-reports/crash-2026-01-01_00.00.00-client.txt"),
                    ("---- Minecraft Crash Report ----\n" + crash + "\n").getBytes(StandardCharsets.UTF_8));
        }
        String hsErr = after(args, "--standin-hs-err");
        if (hsErr != null) {
            long pid = ProcessHandleCompat.pid();
            Files.write(here.resolve("hs_err_pid" + pid + ".log"),
                    ("# A fatal error has been detected by the Java Runtime Environment:\n" + hsErr + "\n")
                            .getBytes(StandardCharsets.UTF_8));
        }
        String mib = after(args, "--standin-print-mib");
        if (mib != null) {
            char[] line = new char[1023];
            Arrays.fill(line, 'x');
            String text = new String(line);
            long lines = Long.parseLong(mib) * 1024;
            for (long i = 0; i < lines; i++) System.out.println(text);
            System.out.flush();
        }
        if (args.contains("--standin-window")) {
            org.lwjgl.glfw.GLFW.glfwShowWindow(7L);
            org.lwjgl.glfw.GLFW.glfwShowWindow(8L);
        }
        if (args.contains("--standin-sleep")) {
            Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("standin: terminated")));
            System.out.println("standin: sleeping");
            System.out.flush();
            Thread.sleep(Long.MAX_VALUE);
        }
        String code = after(args, "--standin-exit");
        if (code != null) {
            System.out.flush();
            System.exit(Integer.parseInt(code));
        }
    }

    /** The process id, read in a way that also works on Java 8. */
    static final class ProcessHandleCompat {
        static long pid() throws IOException {
            String name = ManagementFactory.getRuntimeMXBean().getName();
            int at = name.indexOf('@');
            return Long.parseLong(at > 0 ? name.substring(0, at) : name);
        }
    }
}
