package standin.library;

/** A class from a separate library JAR, so a test sees the class path load it. */
public final class Library {
    private Library() {}

    public static String describe() {
        return "standin-library loaded";
    }
}
