/* Context switch for x86-64 System V: rbx, rbp, r12-r15 are preserved by
   pushing them on the stack being left; the stack pointer is the whole
   context. */
#if defined(__x86_64__) && !defined(QEX_PORTABLE_CONTEXT)
        .text

.macro save_registers
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
.endm

.macro restore_registers
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
.endm

        .globl  qex_switch_context
        .hidden qex_switch_context
        .type   qex_switch_context, @function
qex_switch_context:
        save_registers
        movq    %rsp, (%rdi)
        movq    %rsi, %rsp
        restore_registers
        ret
        .size   qex_switch_context, .-qex_switch_context

        .globl  qex_start_context
        .hidden qex_start_context
        .type   qex_start_context, @function
qex_start_context:
        save_registers
        movq    %rsp, (%rsi)
        leaq    -65536(%rsp), %rax
        andq    $-16, %rax
        movq    %rax, (%rdx)
        movq    %rax, %rsp
        call    *%rcx
        ud2
        .size   qex_start_context, .-qex_start_context

        .globl  qex_yield_context
        .hidden qex_yield_context
        .type   qex_yield_context, @function
qex_yield_context:
        save_registers
        movq    %rsp, (%rsi)
        movq    %rcx, %rbx
        movq    %rsp, %rsi
        subq    $8, %rsp
        call    *%rdx
        movq    %rbx, %rsp
        restore_registers
        ret
        .size   qex_yield_context, .-qex_yield_context

        .section .note.GNU-stack,"",@progbits
#endif
