import java.io.ByteArrayOutputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Enumeration;
import java.util.List;
import java.util.TreeMap;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassWriter;
import org.objectweb.asm.commons.ClassRemapper;
import org.objectweb.asm.commons.Remapper;

/**
 * Build step of the window agent JAR: moves ASM's classes (and our references
 * to them) under our own package so the agent cannot clash with an ASM the
 * game brings, and writes the JAR with entries in a fixed order and a fixed
 * time so every build gives the same bytes.
 *
 * Arguments: output.jar, asm.jar, licence file, folder of our compiled classes.
 */
public final class Relocate {
    private static final String FROM = "org/objectweb/asm/";
    private static final String TO = "app/tolvaren/internal/asm/";
    // Written as a local DOS time, so the bytes do not depend on the build machine's zone.
    private static final LocalDateTime FIXED_TIME = LocalDateTime.of(1980, 1, 1, 0, 0);

    public static void main(String[] args) throws IOException {
        Path output = Paths.get(args[0]);
        Path asm = Paths.get(args[1]);
        Path licence = Paths.get(args[2]);
        Path classes = Paths.get(args[3]);

        Remapper remapper = new Remapper() {
            @Override
            public String map(String internalName) {
                return internalName.startsWith(FROM) ? TO + internalName.substring(FROM.length()) : internalName;
            }

            // ASM compares class names with its own package in string
            // constants; they must name the package the classes now live in.
            @Override
            public Object mapValue(Object value) {
                if (value instanceof String) {
                    String text = (String) value;
                    if (text.startsWith(FROM)) return TO + text.substring(FROM.length());
                    String dotted = FROM.replace('/', '.');
                    if (text.startsWith(dotted)) return TO.replace('/', '.') + text.substring(dotted.length());
                    return text;
                }
                return super.mapValue(value);
            }
        };

        TreeMap<String, byte[]> entries = new TreeMap<>();
        try (ZipFile zip = new ZipFile(asm.toFile())) {
            Enumeration<? extends ZipEntry> all = zip.entries();
            while (all.hasMoreElements()) {
                ZipEntry entry = all.nextElement();
                String name = entry.getName();
                if (!name.startsWith(FROM) || !name.endsWith(".class")) continue;
                try (InputStream in = zip.getInputStream(entry)) {
                    entries.put(TO + name.substring(FROM.length()), relocate(readAll(in), remapper));
                }
            }
        }
        List<Path> ours = new ArrayList<>();
        try (java.util.stream.Stream<Path> walk = Files.walk(classes)) {
            walk.filter(p -> p.toString().endsWith(".class")).forEach(ours::add);
        }
        Collections.sort(ours);
        for (Path file : ours) {
            String name = classes.relativize(file).toString().replace(java.io.File.separatorChar, '/');
            entries.put(name, relocate(Files.readAllBytes(file), remapper));
        }

        String manifest = "Manifest-Version: 1.0\r\nPremain-Class: app.tolvaren.agent.WindowAgent\r\n\r\n";
        try (ZipOutputStream out = new ZipOutputStream(new FileOutputStream(output.toFile()))) {
            out.setLevel(9);
            put(out, JarFile.MANIFEST_NAME, manifest.getBytes("US-ASCII"));
            put(out, "META-INF/LICENSE-ASM.txt", Files.readAllBytes(licence));
            for (java.util.Map.Entry<String, byte[]> entry : entries.entrySet()) put(out, entry.getKey(), entry.getValue());
        }
    }

    private static byte[] relocate(byte[] bytes, Remapper remapper) {
        ClassReader reader = new ClassReader(bytes);
        ClassWriter writer = new ClassWriter(0);
        reader.accept(new ClassRemapper(writer, remapper), 0);
        return writer.toByteArray();
    }

    private static void put(ZipOutputStream out, String name, byte[] bytes) throws IOException {
        ZipEntry entry = new ZipEntry(name);
        entry.setTimeLocal(FIXED_TIME);
        out.putNextEntry(entry);
        out.write(bytes);
        out.closeEntry();
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream buffer = new ByteArrayOutputStream();
        byte[] block = new byte[65536];
        for (int n; (n = in.read(block)) > 0;) buffer.write(block, 0, n);
        return buffer.toByteArray();
    }
}
