package org.lwjgl.glfw;

/**
 * A stub of the game's window library: showing and maximising a window only
 * print what happened, so a test can see the window agent's rewrite at work.
 */
public final class GLFW {
    private GLFW() {}

    public static void glfwShowWindow(long window) {
        System.out.println("glfw: show " + window);
    }

    public static void glfwMaximizeWindow(long window) {
        System.out.println("glfw: maximize " + window);
    }
}
