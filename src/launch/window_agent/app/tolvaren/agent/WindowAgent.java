package app.tolvaren.agent;

import java.lang.instrument.ClassFileTransformer;
import java.lang.instrument.Instrumentation;
import java.security.ProtectionDomain;

import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassVisitor;
import org.objectweb.asm.ClassWriter;
import org.objectweb.asm.MethodVisitor;
import org.objectweb.asm.Opcodes;

/**
 * Maximises every window the game shows: the game's window library is
 * rewritten as it loads so that, right after a window is shown, it is also
 * maximised. Anything that goes wrong leaves the class untouched, so the game
 * still starts with its usual window.
 */
public final class WindowAgent {
    static final String GLFW = "org/lwjgl/glfw/GLFW";

    private WindowAgent() {}

    public static void premain(String args, Instrumentation instrumentation) {
        instrumentation.addTransformer(new Transformer());
    }

    static final class Transformer implements ClassFileTransformer {
        @Override
        public byte[] transform(ClassLoader loader, String className, Class<?> redefined,
                                ProtectionDomain domain, byte[] bytes) {
            if (!GLFW.equals(className)) {
                return null;
            }
            try {
                ClassReader reader = new ClassReader(bytes);
                ClassWriter writer = new ClassWriter(reader, ClassWriter.COMPUTE_MAXS);
                reader.accept(new ShowWindowClass(writer), 0);
                byte[] rewritten = writer.toByteArray();
                System.out.println("[Tolvaren] GLFW maximize hook ready");
                return rewritten;
            } catch (Throwable failure) {
                System.err.println("[Tolvaren] Window maximize hook unavailable: " + failure);
                return null;
            }
        }
    }

    static final class ShowWindowClass extends ClassVisitor {
        ShowWindowClass(ClassVisitor next) {
            super(Opcodes.ASM9, next);
        }

        @Override
        public MethodVisitor visitMethod(int access, String name, String descriptor, String signature,
                                         String[] exceptions) {
            MethodVisitor method = super.visitMethod(access, name, descriptor, signature, exceptions);
            if ("glfwShowWindow".equals(name) && "(J)V".equals(descriptor)) {
                return new MaximizeAfterShow(method);
            }
            return method;
        }
    }

    static final class MaximizeAfterShow extends MethodVisitor {
        MaximizeAfterShow(MethodVisitor next) {
            super(Opcodes.ASM9, next);
        }

        @Override
        public void visitInsn(int opcode) {
            if (opcode >= Opcodes.IRETURN && opcode <= Opcodes.RETURN) {
                super.visitVarInsn(Opcodes.LLOAD, 0);
                super.visitMethodInsn(Opcodes.INVOKESTATIC, GLFW, "glfwMaximizeWindow", "(J)V", false);
            }
            super.visitInsn(opcode);
        }
    }
}
