/* Context switch for AArch64 (AAPCS64): x19-x28, the frame pointer x29, the
   link register x30 and d8-d15 are preserved by storing them on the stack
   being left; the stack pointer is the whole context. */
#if defined(__aarch64__) && !defined(QEX_PORTABLE_CONTEXT)
        .text

.macro save_registers
        sub     sp, sp, #160
        stp     x19, x20, [sp, #0]
        stp     x21, x22, [sp, #16]
        stp     x23, x24, [sp, #32]
        stp     x25, x26, [sp, #48]
        stp     x27, x28, [sp, #64]
        stp     x29, x30, [sp, #80]
        stp     d8, d9, [sp, #96]
        stp     d10, d11, [sp, #112]
        stp     d12, d13, [sp, #128]
        stp     d14, d15, [sp, #144]
.endm

.macro restore_registers
        ldp     x19, x20, [sp, #0]
        ldp     x21, x22, [sp, #16]
        ldp     x23, x24, [sp, #32]
        ldp     x25, x26, [sp, #48]
        ldp     x27, x28, [sp, #64]
        ldp     x29, x30, [sp, #80]
        ldp     d8, d9, [sp, #96]
        ldp     d10, d11, [sp, #112]
        ldp     d12, d13, [sp, #128]
        ldp     d14, d15, [sp, #144]
        add     sp, sp, #160
.endm

        .globl  qex_switch_context
        .hidden qex_switch_context
        .type   qex_switch_context, %function
qex_switch_context:
        save_registers
        mov     x9, sp
        str     x9, [x0]
        mov     sp, x1
        restore_registers
        ret
        .size   qex_switch_context, .-qex_switch_context

        .globl  qex_start_context
        .hidden qex_start_context
        .type   qex_start_context, %function
qex_start_context:
        save_registers
        mov     x9, sp
        str     x9, [x1]
        sub     x9, x9, #16, lsl #12
        and     x9, x9, #0xfffffffffffffff0
        str     x9, [x2]
        mov     sp, x9
        blr     x3
        brk     #0
        .size   qex_start_context, .-qex_start_context

        .globl  qex_yield_context
        .hidden qex_yield_context
        .type   qex_yield_context, %function
qex_yield_context:
        save_registers
        mov     x9, sp
        str     x9, [x1]
        mov     x19, x3
        mov     x1, x9
        blr     x2
        mov     sp, x19
        restore_registers
        ret
        .size   qex_yield_context, .-qex_yield_context

        .section .note.GNU-stack,"",%progbits
#endif
