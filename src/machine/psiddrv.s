; psiddrv.s - the tune player's driver, linked as a relocatable o65 object.
;
; The loader relocates it to a free page, fills the parameter block and
; points the cartridge cold-start vector at $8000 to it, so the KERNAL's
; reset jumps here. It starts the chosen song and calls the play routine
; from a raster or CIA1 timer interrupt.
;
; Layout (offsets from the start): 0 jump to start, 3 the nine bytes that
; were at $8000-$8008, 12 song (1-based), 13 song count (low byte, 0 for
; 256), 14 load, 16 init, 18 play address, 20 speed bits (LSB first), 24
; PAL flag, 25 the CPU port value for play, 26 the IRQ, BRK and NMI
; handlers, 32 code.

.segment "CODE"

base:       jmp start
saved:      .res 9
song:       .byte 0
songs:      .byte 0
load:       .word 0
init:       .word 0
play:       .word 0
speed:      .res 4
pal:        .byte 0
port:       .byte 0
handlers:   .word irq, onbrk, nmi

start:      sei
            cld
            lda #0
            sta $D01A
            sta $D012               ; raster interrupt line 0
            asl $D019
            lda #$7F
            sta $DC0D
            sta $DD0D
            lda $DC0D
            lda $DD0D

            ldx #8                  ; give $8000-$8008 back
@restore:   lda saved,x
            sta $8000,x
            dex
            bpl @restore

            lda load                ; a tune below $031A brings its own vectors
            cmp #$1A
            lda load+1
            sbc #$03
            bcc @novec
            ldx #5
@vec:       lda handlers,x
            sta $0314,x
            dex
            bpl @vec
@novec:
            lda #$1B
            sta $D011
            ldx #$25                ; timer latch for a 50 Hz call on PAL
            ldy #$40
            lda pal
            bne @latch
            ldx #$95                ; and for 60 Hz on NTSC
            ldy #$42
@latch:     stx $DC04
            sty $DC05
            lda #$0F
            sta $D418

            ldx song                ; song index, 0 when out of range
            dex
            lda songs
            beq @index              ; 256 songs: every index is valid
            cpx songs
            bcc @index
            ldx #0
@index:     txa
            pha

            lda play+1              ; no play routine: CIA timing
            beq @cia
            txa
            cmp #32
            bcc @bit
            lda #31
@bit:       tax
            lsr a
            lsr a
            lsr a
            tay
            txa
            and #7
            tax
            lda speed,y
            cpx #0
            beq @test
@shift:     lsr a
            dex
            bne @shift
@test:      and #1
            bne @cia
            lda #$81
            sta $D01A
            bne @init
@cia:       lda #$81
            sta $DC0D
            lda #$01
            sta $DC0E

@init:      lda #$2F
            sta $00
            lda init+1
            jsr bank
            sta $01
            pla
            jsr callinit

            lda play+1
            beq @idle
            jsr bank
            sta port
            lda #$36
            sta $01
@idle:      cli
@loop:      jmp @loop

; The CPU port value for code in page A: $35 from $E000, $34 in $D000-$DFFF,
; else $36.
bank:       ldx #$36
            cmp #$D0
            bcc @done
            ldx #$34
            cmp #$E0
            bcc @done
            inx
@done:      txa
            rts

; Indirect jumps through init and play. The driver always starts on a page
; boundary, so these vectors (offsets 16 and 18) never straddle a page and
; the 6502's page-wrap fault cannot hit them. The opcode is given as a byte:
; the assembler's check for that fault cannot be settled in a relocatable
; object, and the linker would only warn about it.
JMP_INDIRECT = $6C
callinit:   .byte JMP_INDIRECT
            .word init
callplay:   .byte JMP_INDIRECT
            .word play

; Entered through the KERNAL's interrupt entry, which pushed A, X and Y.
irq:        lda play+1
            beq @ack
            lda port
            sta $01
            jsr callplay
            lda #$36
            sta $01
@ack:       asl $D019
            lda $DC0D
onbrk:      pla
            tay
            pla
            tax
            pla
            rti

nmi:        bit $DD0D
            rti
