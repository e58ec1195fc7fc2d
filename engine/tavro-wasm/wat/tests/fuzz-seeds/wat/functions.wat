(module $m
  (type $bin (func (param i32 i32) (result i32)))
  (import "env" "log" (func $log (param i32)))
  (func $add (export "add") (type $bin) (local.get 0) (local.get 1) (i32.add))
  (func $fac (param $n i64) (result i64)
    (if (result i64) (i64.eqz (local.get $n))
      (then (i64.const 1))
      (else (i64.mul (local.get $n) (call $fac (i64.sub (local.get $n) (i64.const 1)))))))
  (func $loop (param i32) (result i32) (local $i i32)
    block $done
      loop $again
        local.get $i
        local.get 0
        i32.ge_u
        br_if $done
        local.get $i
        i32.const 1
        i32.add
        local.set $i
        br $again
      end $again
    end
    local.get $i)
  (start $log_zero)
  (func $log_zero (call $log (i32.const 0))))
